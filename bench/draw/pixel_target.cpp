/*
 * Gives callers raw access to a Cairo image surface's pixels and copies prepared pictures into
 * them. direct_pixels decides whether the context can be bypassed, and yields the buffer with a
 * clip already cut to the surface. whole_pixel_place and clipped_rect then turn a user-space
 * position into the device rectangle to write. The underlay functions cut each request to the
 * underlay's rectangle before copying, at four bytes a pixel.
 */
#include "bench/draw/pixel_target.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace bench {

namespace {

// The context's clip in device pixels, if it is one pixel-aligned rectangle (or none at all).
bool device_clip(cairo_t* cr, DeviceRect* clip) {
  // Cairo reports clip rectangles in user space, so the identity matrix makes them device pixels;
  // the save and restore leave the caller's matrix as it was.
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
  cairo_restore(cr);
  bool ok = list->status == CAIRO_STATUS_SUCCESS && list->num_rectangles <= 1;
  if (ok && list->num_rectangles == 0) {
    *clip = {0, 0, 0, 0};
  } else if (ok) {
    const cairo_rectangle_t& r = list->rectangles[0];
    // The size limits keep the conversions to int below from overflowing.
    ok = r.x == std::floor(r.x) && r.y == std::floor(r.y) && r.width == std::floor(r.width) &&
         r.height == std::floor(r.height) && std::abs(r.x) < 1e6 && std::abs(r.y) < 1e6 && r.width < 1e6 &&
         r.height < 1e6;
    if (ok) *clip = {int(r.x), int(r.y), int(r.x + r.width), int(r.y + r.height)};
  }
  cairo_rectangle_list_destroy(list);
  return ok;
}

}  // namespace

bool direct_pixels(cairo_t* cr, PixelTarget* target) {
  cairo_surface_t* surface = cairo_get_target(cr);
  // Inside a pushed group the group target differs from the surface, and pixels written to the
  // surface would bypass the group.
  if (cairo_get_group_target(cr) != surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32 || cairo_status(cr) != CAIRO_STATUS_SUCCESS)
    return false;
  double offset_x, offset_y;
  cairo_surface_get_device_offset(surface, &offset_x, &offset_y);
  if (offset_x != 0 || offset_y != 0) return false;
  DeviceRect clip;
  if (!device_clip(cr, &clip)) return false;
  // Pending drawing must reach the image before its pixels are touched directly.
  cairo_surface_flush(surface);
  target->data = cairo_image_surface_get_data(surface);
  if (target->data == nullptr) return false;
  target->stride = cairo_image_surface_get_stride(surface);
  target->width = cairo_image_surface_get_width(surface);
  target->height = cairo_image_surface_get_height(surface);
  clip = {std::max(clip.x0, 0), std::max(clip.y0, 0), std::min(clip.x1, target->width),
          std::min(clip.y1, target->height)};
  // An empty clip still returns true: the caller has nothing to draw, and needs no fallback to
  // Cairo.
  if (clip.x0 >= clip.x1 || clip.y0 >= clip.y1) clip = {0, 0, 0, 0};
  target->clip = clip;
  return true;
}

bool whole_pixel_place(cairo_t* cr, double x, double y, int* left, int* top) {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  // Adding the translation alone is enough because any scale or rotation is refused below. Only
  // the sum must be whole: 10.5 + 2.5 gives 13.
  const double device_x = m.x0 + x, device_y = m.y0 + y;
  if (m.xx != 1 || m.yy != 1 || m.xy != 0 || m.yx != 0 || device_x != std::floor(device_x) ||
      device_y != std::floor(device_y) || std::abs(device_x) > 1e6 || std::abs(device_y) > 1e6)
    return false;
  *left = static_cast<int>(device_x), *top = static_cast<int>(device_y);
  return true;
}

DeviceRect clipped_rect(const DeviceRect& clip, int left, int top, int width, int height) {
  // With a clip from 0 to 100, left -5 and width 20 give 0 to 15.
  const DeviceRect r{std::max(clip.x0, left), std::max(clip.y0, top), std::min(clip.x1, left + width),
                     std::min(clip.y1, top + height)};
  return r.x0 < r.x1 && r.y0 < r.y1 ? r : DeviceRect{0, 0, 0, 0};
}

void copy_underlay_row(const Underlay& underlay, int y, int x0, int x1) {
  x0 = std::max(x0, underlay.rect.x0), x1 = std::min(x1, underlay.rect.x1);
  if (x0 >= x1 || y < underlay.rect.y0 || y >= underlay.rect.y1) return;
  // x0 and y are target coordinates, so the source subtracts left and top: with left 10 and x0 12,
  // reading starts 8 bytes into the source row and writing 48 bytes into the target row.
  std::memcpy(underlay.to + static_cast<ptrdiff_t>(y) * underlay.to_stride + static_cast<ptrdiff_t>(x0) * 4,
              underlay.from + static_cast<ptrdiff_t>(y - underlay.top) * underlay.from_stride +
                  static_cast<ptrdiff_t>(x0 - underlay.left) * 4,
              static_cast<size_t>(x1 - x0) * 4);
}

void copy_underlay_rows(const Underlay& underlay, int y0, int y1) {
  const DeviceRect& r = underlay.rect;
  y0 = std::max(y0, r.y0), y1 = std::min(y1, r.y1);
  if (r.x0 >= r.x1 || y0 >= y1) return;
  const size_t row_bytes = static_cast<size_t>(r.x1 - r.x0) * 4;
  // Whole rows of both, one after the other: one copy.
  if (row_bytes == static_cast<size_t>(underlay.to_stride) && underlay.to_stride == underlay.from_stride) {
    std::memcpy(underlay.to + static_cast<ptrdiff_t>(y0) * underlay.to_stride,
                underlay.from + static_cast<ptrdiff_t>(y0 - underlay.top) * underlay.from_stride +
                    static_cast<ptrdiff_t>(r.x0 - underlay.left) * 4,
                row_bytes * (y1 - y0));
  } else {
    for (int y = y0; y < y1; ++y) copy_underlay_row(underlay, y, r.x0, r.x1);
  }
}

void copy_underlay(const Underlay& underlay) {
  const DeviceRect& r = underlay.rect;
  if (r.x0 >= r.x1 || r.y0 >= r.y1) return;
  copy_underlay_rows(underlay, r.y0, r.y1);
  // The row functions don't mark anything dirty, so code calling them directly must do this
  // itself.
  cairo_surface_mark_dirty_rectangle(underlay.surface, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
}

}  // namespace bench
