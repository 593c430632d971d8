#include "unturned_blit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pixel_arithmetic.h"
#include "pixel_target.h"

namespace bench {

bool paint_unturned(cairo_t* cr, cairo_surface_t* surface, double x, double y) {
  if (cairo_get_operator(cr) != CAIRO_OPERATOR_OVER || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32)
    return false;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  const double left = m.x0 + x, top = m.y0 + y;
  if (m.xx != 1 || m.yy != 1 || m.xy != 0 || m.yx != 0 || left != std::floor(left) || top != std::floor(top) ||
      std::abs(left) > 1e6 || std::abs(top) > 1e6)
    return false;
  PixelTarget target;
  if (!direct_pixels(cr, &target)) return false;
  cairo_surface_flush(surface);
  const unsigned char* from = cairo_image_surface_get_data(surface);
  if (from == nullptr) return false;
  const int from_stride = cairo_image_surface_get_stride(surface);
  const int at_x = static_cast<int>(left), at_y = static_cast<int>(top);
  const int x0 = std::max(target.clip.x0, at_x), x1 = std::min(target.clip.x1, at_x + cairo_image_surface_get_width(surface));
  const int y0 = std::max(target.clip.y0, at_y), y1 = std::min(target.clip.y1, at_y + cairo_image_surface_get_height(surface));
  if (x0 >= x1 || y0 >= y1) return true;
  for (int row = y0; row < y1; ++row) {
    const auto* in = reinterpret_cast<const uint32_t*>(from + static_cast<ptrdiff_t>(row - at_y) * from_stride) + (x0 - at_x);
    auto* out = reinterpret_cast<uint32_t*>(target.data + static_cast<ptrdiff_t>(row) * target.stride) + x0;
    const int count = x1 - x0;
    // A row of opaque pixels copied at once, any other put pixel by pixel.
    uint32_t all = 0xFFFFFFFFu;
    for (int i = 0; i < count; ++i) all &= in[i];
    if (all >= 0xFF000000u) {
      std::memcpy(out, in, static_cast<size_t>(count) * 4);
      continue;
    }
    for (int i = 0; i < count; ++i) put(out + i, in[i]);
  }
  cairo_surface_mark_dirty_rectangle(cairo_get_target(cr), x0, y0, x1 - x0, y1 - y0);
  return true;
}

}  // namespace bench
