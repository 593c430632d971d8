#pragma once
// What the panel suites read of the pictures the bench writes: PNG files as Cairo reads them, one
// pixel at a time, a gauge's picture laid over a plain colour as Cairo lays it, pictures resampled
// as the panel resamples them, and plain 24-bit bitmaps to stand under the gauges.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "bench/draw/box_paint.h"
#include "bench/draw/cairo_handles.h"

namespace panel_pictures {

using bench::SurfaceHandle;

inline SurfaceHandle read_png(const std::string& path) {
  SurfaceHandle s(cairo_image_surface_create_from_png(path.c_str()));
  EXPECT_EQ(cairo_surface_status(s.get()), CAIRO_STATUS_SUCCESS) << path;
  return s;
}

inline int width(const SurfaceHandle& s) { return cairo_image_surface_get_width(s.get()); }
inline int height(const SurfaceHandle& s) { return cairo_image_surface_get_height(s.get()); }

// The pixel as 0xAARRGGBB, whatever the surface's format (a PNG without alpha reads as RGB24).
inline uint32_t pixel(const SurfaceHandle& s, int x, int y) {
  cairo_surface_flush(s.get());
  const unsigned char* row =
      cairo_image_surface_get_data(s.get()) + size_t(y) * cairo_image_surface_get_stride(s.get());
  const uint32_t p = reinterpret_cast<const uint32_t*>(row)[x];
  return cairo_image_surface_get_format(s.get()) == CAIRO_FORMAT_RGB24 ? p | 0xFF000000u : p;
}

// The premultiplied pixel `top` laid over the opaque pixel `under`, as Cairo's OVER operator does.
inline uint32_t over(uint32_t top, uint32_t under) {
  const uint32_t a = top >> 24;
  uint32_t out = 0xFF000000u;
  for (int shift : {16, 8, 0}) {
    const uint32_t t = ((under >> shift) & 0xFF) * (255 - a) + 0x80;
    out |= std::min(((top >> shift) & 0xFF) + ((t + (t >> 8)) >> 8), 255u) << shift;
  }
  return out;
}

// The largest difference of one channel between two pixels.
inline int channel_difference(uint32_t a, uint32_t b) {
  int most = 0;
  for (int shift : {24, 16, 8, 0}) most = std::max(most, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
  return most;
}

// A picture of the gauge on no ground laid over a plain colour, pixel by pixel.
inline SurfaceHandle laid_over(const SurfaceHandle& gauge, uint32_t colour) {
  SurfaceHandle out(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width(gauge), height(gauge)));
  auto* data = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(out.get()));
  const int stride = cairo_image_surface_get_stride(out.get()) / 4;
  for (int y = 0; y < height(gauge); ++y)
    for (int x = 0; x < width(gauge); ++x) data[y * stride + x] = over(pixel(gauge, x, y), colour);
  cairo_surface_mark_dirty(out.get());
  return out;
}

// How many pixels of the box of `panel` at (x, y) differ from `picture` by more than `levels` in
// some channel; the first one is named.
inline int pixels_off_by_more(const SurfaceHandle& panel, int x, int y, const SurfaceHandle& picture, int levels,
                              std::string* first) {
  int off = 0;
  for (int py = 0; py < height(picture); ++py)
    for (int px = 0; px < width(picture); ++px)
      if (channel_difference(pixel(panel, x + px, y + py), pixel(picture, px, py)) > levels && off++ == 0)
        *first = "(" + std::to_string(px) + ", " + std::to_string(py) + ") of the box";
  return off;
}

// A 24-bit bitmap of w x h pixels, all of one colour (0xRRGGBB).
inline std::string plain_bitmap(int w, int h, uint32_t colour) {
  const int row = (w * 3 + 3) & ~3;
  std::string bmp(54 + size_t(row) * h, '\0');
  const auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp[at + i] = char(v >> (8 * i));
  };
  bmp[0] = 'B';
  bmp[1] = 'M';
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(w));
  put32(22, uint32_t(h));
  bmp[26] = 1;
  bmp[28] = 24;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t at = 54 + size_t(y) * row + size_t(x) * 3;
      bmp[at] = char(colour);
      bmp[at + 1] = char(colour >> 8);
      bmp[at + 2] = char(colour >> 16);
    }
  return bmp;
}

// `picture` resampled to width x height as the panel does it.
inline SurfaceHandle resampled(const SurfaceHandle& picture, int w, int h) {
  SurfaceHandle out(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
  bench::ContextHandle cr(cairo_create(out.get()));
  bench::paint_into_box(cr.get(), picture.get(), 0, 0, w, h);
  cairo_surface_flush(out.get());
  return out;
}

// How many pixels of the box of `panel` at (x, y) differ from `picture`; the first one is named.
inline int differing_pixels(const SurfaceHandle& panel, int x, int y, const SurfaceHandle& picture,
                            std::string* first) {
  int differing = 0;
  for (int py = 0; py < height(picture); ++py)
    for (int px = 0; px < width(picture); ++px)
      if (pixel(panel, x + px, y + py) != pixel(picture, px, py) && differing++ == 0)
        *first = "(" + std::to_string(px) + ", " + std::to_string(py) + ") of the box";
  return differing;
}

// The mean difference per channel between a shrunk picture and the exact average of the full
// picture's pixels under each of its pixels (each counted by the area it covers).
inline double mean_difference_from_area_average(const SurfaceHandle& full, const SurfaceHandle& small) {
  const double sx = double(width(full)) / width(small), sy = double(height(full)) / height(small);
  double total = 0;
  for (int y = 0; y < height(small); ++y)
    for (int x = 0; x < width(small); ++x) {
      double sum[3] = {0, 0, 0}, area = 0;
      for (int fy = int(y * sy); fy < std::min(height(full), int(std::ceil((y + 1) * sy))); ++fy)
        for (int fx = int(x * sx); fx < std::min(width(full), int(std::ceil((x + 1) * sx))); ++fx) {
          const double cover = (std::min<double>(fx + 1, (x + 1) * sx) - std::max<double>(fx, x * sx)) *
                               (std::min<double>(fy + 1, (y + 1) * sy) - std::max<double>(fy, y * sy));
          const uint32_t p = pixel(full, fx, fy);
          for (int c = 0; c < 3; ++c) sum[c] += cover * ((p >> (16 - 8 * c)) & 0xFF);
          area += cover;
        }
      const uint32_t p = pixel(small, x, y);
      for (int c = 0; c < 3; ++c) total += std::abs(sum[c] / area - ((p >> (16 - 8 * c)) & 0xFF));
    }
  return total / (3.0 * width(small) * height(small));
}

// The picture shrunk by taking the pixel under each target pixel's centre.
inline SurfaceHandle nearest_shrink(const SurfaceHandle& full, int w, int h) {
  SurfaceHandle out(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
  auto* data = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(out.get()));
  const int stride = cairo_image_surface_get_stride(out.get()) / 4;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      data[y * stride + x] = pixel(full, int((x + 0.5) * width(full) / w), int((y + 0.5) * height(full) / h));
  cairo_surface_mark_dirty(out.get());
  return out;
}

}  // namespace panel_pictures
