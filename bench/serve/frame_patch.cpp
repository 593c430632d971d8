/*
 * Finds the rectangle in which two pictures differ, joins such rectangles, and encodes one as PNG
 * straight from the picture's memory. An empty rectangle stands for no change: changed_rect
 * returns it for equal pictures and united ignores it. encode_png_rect does no clipping, so its
 * rectangle must lie within the surface.
 */
#include "bench/serve/frame_patch.h"

#include <algorithm>
#include <cstring>

#include "bench/draw/cairo_handles.h"
#include "bench/draw/png_output.h"
#include "bench/sys/bench_error.h"

namespace bench::serve {

PixelRect changed_rect(cairo_surface_t* earlier, cairo_surface_t* later) {
  const int width = cairo_image_surface_get_width(later), height = cairo_image_surface_get_height(later);
  const PixelRect whole{0, 0, width, height};
  if (!earlier || cairo_image_surface_get_width(earlier) != width ||
      cairo_image_surface_get_height(earlier) != height ||
      cairo_image_surface_get_format(earlier) != CAIRO_FORMAT_ARGB32 ||
      cairo_image_surface_get_format(later) != CAIRO_FORMAT_ARGB32)
    return whole;
  const int stride_a = cairo_image_surface_get_stride(earlier), stride_b = cairo_image_surface_get_stride(later);
  const unsigned char* a = cairo_image_surface_get_data(earlier);
  const unsigned char* b = cairo_image_surface_get_data(later);
  // Pixel bytes only: a row's stride may be longer, and its padding must not count as a change.
  const size_t row_bytes = static_cast<size_t>(width) * 4;
  const auto row = [&](const unsigned char* data, int stride, int y) {
    return reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
  };
  int top = 0;
  while (top < height && std::memcmp(row(a, stride_a, top), row(b, stride_b, top), row_bytes) == 0) ++top;
  if (top == height) return {};
  // Row top is known to differ, so the upward search can stop there without comparing it again.
  int bottom = height - 1;
  while (bottom > top && std::memcmp(row(a, stride_a, bottom), row(b, stride_b, bottom), row_bytes) == 0) --bottom;
  // Each row is searched only outside the columns found so far, so equal rows change nothing. In a
  // picture 20 wide, differences at x=5 in one row and x=9 in the next give left 5, right 9, width
  // 5.
  int left = width, right = -1;
  for (int y = top; y <= bottom; ++y) {
    const uint32_t* ra = row(a, stride_a, y);
    const uint32_t* rb = row(b, stride_b, y);
    int x = 0;
    while (x < left && ra[x] == rb[x]) ++x;
    left = std::min(left, x);
    int r = width - 1;
    while (r > right && ra[r] == rb[r]) --r;
    right = std::max(right, r);
  }
  return {left, top, right - left + 1, bottom - top + 1};
}

PixelRect united(const PixelRect& a, const PixelRect& b) {
  // An empty rectangle sits at 0,0 by default and would stretch the result to the picture's
  // corner.
  if (a.empty()) return b;
  if (b.empty()) return a;
  const int left = std::min(a.x, b.x), top = std::min(a.y, b.y);
  const int right = std::max(a.x + a.width, b.x + b.width), bottom = std::max(a.y + a.height, b.y + b.height);
  return {left, top, right - left, bottom - top};
}

std::string encode_png_rect(cairo_surface_t* surface, const PixelRect& rect) {
  const int stride = cairo_image_surface_get_stride(surface);
  // A surface over the rectangle's pixels in place: nothing is copied before encoding.
  unsigned char* first = cairo_image_surface_get_data(surface) + static_cast<ptrdiff_t>(rect.y) * stride + rect.x * 4;
  // Keeps the whole picture's stride, so that each row of the part starts one full picture row
  // further on. The part only borrows the pixels, so the surface must outlive it.
  SurfaceHandle part(cairo_image_surface_create_for_data(first, CAIRO_FORMAT_ARGB32, rect.width, rect.height, stride));
  if (cairo_surface_status(part.get()) != CAIRO_STATUS_SUCCESS)
    throw BenchError(std::string("cannot encode a part of a picture: ") +
                     cairo_status_to_string(cairo_surface_status(part.get())));
  const std::vector<uint8_t> bytes = encode_png(part.get());
  return {bytes.begin(), bytes.end()};
}

}  // namespace bench::serve
