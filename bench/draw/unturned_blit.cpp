#include "bench/draw/unturned_blit.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bench/draw/pixel_arithmetic.h"
#include "bench/draw/pixel_target.h"

namespace bench {

bool paint_unturned(cairo_t* cr, cairo_surface_t* surface, double x, double y) {
  if (cairo_get_operator(cr) != CAIRO_OPERATOR_OVER || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32)
    return false;
  int at_x, at_y;
  PixelTarget target;
  if (!whole_pixel_place(cr, x, y, &at_x, &at_y) || !direct_pixels(cr, &target)) return false;
  cairo_surface_flush(surface);
  const unsigned char* from = cairo_image_surface_get_data(surface);
  if (from == nullptr) return false;
  const int from_stride = cairo_image_surface_get_stride(surface);
  const auto [x0, y0, x1, y1] = clipped_rect(target.clip, at_x, at_y, cairo_image_surface_get_width(surface),
                                             cairo_image_surface_get_height(surface));
  if (x0 >= x1) return true;
  for (int row = y0; row < y1; ++row) {
    const auto* in =
        reinterpret_cast<const uint32_t*>(from + static_cast<ptrdiff_t>(row - at_y) * from_stride) + (x0 - at_x);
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
