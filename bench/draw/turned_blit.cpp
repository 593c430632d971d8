#include "turned_blit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "../core/bench_error.h"

namespace bench {

namespace {

constexpr int64_t fixed_one = 65536;  // 16.16 fixed point

// Cairo's bilinear filter, as pixman computes it: the weights of the four neighbours from 7 bits
// of each fraction, each channel the weighted sum truncated.
inline uint32_t interpolate(uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br, uint32_t wx, uint32_t wy) {
  const uint64_t w_tl = (128 - wx) * (128 - wy), w_tr = wx * (128 - wy);
  const uint64_t w_bl = (128 - wx) * wy, w_br = wx * wy;  // the four sum to 1 << 14
  // Alpha and blue, 24 bits apart, and red and green, 24 bits apart: no sum reaches its neighbour.
  const auto ab = [](uint32_t p) { return static_cast<uint64_t>(p & 0xFF0000FFu); };
  const auto rg = [](uint32_t p) {
    return (static_cast<uint64_t>(p & 0x00FF0000u) << 16) | static_cast<uint64_t>(p & 0x0000FF00u);
  };
  const uint64_t f_ab = ab(tl) * w_tl + ab(tr) * w_tr + ab(bl) * w_bl + ab(br) * w_br;
  const uint64_t f_rg = rg(tl) * w_tl + rg(tr) * w_tr + rg(bl) * w_bl + rg(br) * w_br;
  return static_cast<uint32_t>(((f_ab >> 38) & 0xFF) << 24 | ((f_rg >> 46) & 0xFF) << 16 | ((f_rg >> 22) & 0xFF) << 8 |
                               ((f_ab >> 14) & 0xFF));
}

// OVER with a premultiplied source: d x (255 - source alpha) / 255, rounded, plus the source.
inline uint32_t over(uint32_t s, uint32_t d) {
  const uint32_t ia = 255 - (s >> 24);
  uint32_t rb = (d & 0x00FF00FFu) * ia + 0x00800080u;
  rb = (((rb >> 8) & 0x00FF00FFu) + rb) >> 8 & 0x00FF00FFu;
  uint32_t ag = ((d >> 8) & 0x00FF00FFu) * ia + 0x00800080u;
  ag = (((ag >> 8) & 0x00FF00FFu) + ag) & 0xFF00FF00u;
  const uint32_t scaled = rb | ag;
  // Channel-wise saturating sum (a valid premultiplied pair never exceeds 255).
  uint32_t sum_rb = (scaled & 0x00FF00FFu) + (s & 0x00FF00FFu);
  uint32_t sum_ag = ((scaled >> 8) & 0x00FF00FFu) + ((s >> 8) & 0x00FF00FFu);
  sum_rb |= 0x01000100u - ((sum_rb >> 8) & 0x00010001u);
  sum_ag |= 0x01000100u - ((sum_ag >> 8) & 0x00010001u);
  return (sum_rb & 0x00FF00FFu) | (sum_ag & 0x00FF00FFu) << 8;
}

inline void put(uint32_t* d, uint32_t s) {
  if (s >= 0xFF000000u) *d = s;
  else if (s) *d = over(s, *d);
}

struct IntRect {
  int x0, y0, x1, y1;  // x0 <= x < x1, y0 <= y < y1
};

// The context's clip in device pixels, if it is one pixel-aligned rectangle (or none at all).
bool device_clip(cairo_t* cr, IntRect* clip) {
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
  cairo_restore(cr);
  bool ok = list->status == CAIRO_STATUS_SUCCESS && list->num_rectangles <= 1;
  if (ok && list->num_rectangles == 0) {
    *clip = {0, 0, 0, 0};
  } else if (ok) {
    const cairo_rectangle_t& r = list->rectangles[0];
    ok = r.x == std::floor(r.x) && r.y == std::floor(r.y) && r.width == std::floor(r.width) &&
         r.height == std::floor(r.height) && std::abs(r.x) < 1e6 && std::abs(r.y) < 1e6 && r.width < 1e6 &&
         r.height < 1e6;
    if (ok) *clip = {int(r.x), int(r.y), int(r.x + r.width), int(r.y + r.height)};
  }
  cairo_rectangle_list_destroy(list);
  return ok;
}

int64_t to_fixed(double v) { return static_cast<int64_t>(std::llround(v * fixed_one)); }

}  // namespace

TurnedSource prepare_turned_source(cairo_surface_t* surface) {
  if (cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) throw BenchError("a turned bitmap must be ARGB32");
  cairo_surface_flush(surface);
  TurnedSource t;
  t.width = cairo_image_surface_get_width(surface);
  t.height = cairo_image_surface_get_height(surface);
  t.padded.assign(static_cast<size_t>(t.width + 2) * (t.height + 2), 0);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < t.height; ++y)
    std::memcpy(&t.padded[static_cast<size_t>(y + 1) * (t.width + 2) + 1], data + static_cast<size_t>(y) * stride,
                static_cast<size_t>(t.width) * 4);
  return t;
}

bool paint_turned(cairo_t* cr, const TurnedSource& source, double x, double y, RotationFilter filter) {
  cairo_surface_t* target = cairo_get_target(cr);
  if (cairo_get_group_target(cr) != target || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32 || cairo_get_operator(cr) != CAIRO_OPERATOR_OVER ||
      cairo_status(cr) != CAIRO_STATUS_SUCCESS)
    return false;
  double offset_x, offset_y;
  cairo_surface_get_device_offset(target, &offset_x, &offset_y);
  if (offset_x != 0 || offset_y != 0) return false;
  IntRect area;
  if (!device_clip(cr, &area)) return false;

  // Source pixels to device pixels, and back.
  cairo_matrix_t to_device;
  cairo_get_matrix(cr, &to_device);
  cairo_matrix_translate(&to_device, x, y);
  cairo_matrix_t to_source = to_device;
  if (cairo_matrix_invert(&to_source) != CAIRO_STATUS_SUCCESS) return false;

  // The device pixels the turned bitmap can touch: its corners' bounding box and a pixel more.
  double left = 1e300, top = 1e300, right = -1e300, bottom = -1e300;
  for (const auto& [cx, cy] : {std::pair{0.0, 0.0}, {double(source.width), 0.0}, {0.0, double(source.height)},
                               {double(source.width), double(source.height)}}) {
    double dx = cx, dy = cy;
    cairo_matrix_transform_point(&to_device, &dx, &dy);
    left = std::min(left, dx), right = std::max(right, dx), top = std::min(top, dy), bottom = std::max(bottom, dy);
  }
  if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(top) || !std::isfinite(bottom)) return false;
  const int width = cairo_image_surface_get_width(target), height = cairo_image_surface_get_height(target);
  area.x0 = std::max({area.x0, 0, static_cast<int>(std::clamp(std::floor(left) - 1, -1.0, 1e6))});
  area.y0 = std::max({area.y0, 0, static_cast<int>(std::clamp(std::floor(top) - 1, -1.0, 1e6))});
  area.x1 = std::min({area.x1, width, static_cast<int>(std::clamp(std::ceil(right) + 1, -1.0, 1e6))});
  area.y1 = std::min({area.y1, height, static_cast<int>(std::clamp(std::ceil(bottom) + 1, -1.0, 1e6))});
  if (area.x0 >= area.x1 || area.y0 >= area.y1) return true;

  cairo_surface_flush(target);
  unsigned char* data = cairo_image_surface_get_data(target);
  const int stride = cairo_image_surface_get_stride(target);
  const int64_t step_x = to_fixed(to_source.xx), step_y = to_fixed(to_source.yx);
  const int padded_width = source.width + 2;
  const uint32_t* pixels = source.padded.data();
  for (int row = area.y0; row < area.y1; ++row) {
    auto* out = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(row) * stride);
    // The sample point of the row's first pixel centre, in source pixels.
    double sx = area.x0 + 0.5, sy = row + 0.5;
    cairo_matrix_transform_point(&to_source, &sx, &sy);
    int64_t fx = to_fixed(sx), fy = to_fixed(sy);
    if (filter == RotationFilter::nearest) {
      for (int col = area.x0; col < area.x1; ++col, fx += step_x, fy += step_y) {
        // The pixel whose square holds the sample point (a point on an edge takes the pixel before it).
        const int64_t px = (fx - 1) >> 16, py = (fy - 1) >> 16;
        if (static_cast<uint64_t>(px) >= static_cast<uint64_t>(source.width) ||
            static_cast<uint64_t>(py) >= static_cast<uint64_t>(source.height))
          continue;
        put(out + col, pixels[(py + 1) * padded_width + px + 1]);
      }
      continue;
    }
    for (int col = area.x0; col < area.x1; ++col, fx += step_x, fy += step_y) {
      const int64_t ax = fx - fixed_one / 2, ay = fy - fixed_one / 2;
      // The top-left neighbour, from -1 (left of the bitmap) to width - 1; beyond, all four are outside.
      const int64_t x1 = ax >> 16, y1 = ay >> 16;
      if (static_cast<uint64_t>(x1 + 1) > static_cast<uint64_t>(source.width) ||
          static_cast<uint64_t>(y1 + 1) > static_cast<uint64_t>(source.height))
        continue;
      const uint32_t* p = pixels + (y1 + 1) * padded_width + (x1 + 1);
      const uint32_t tl = p[0], tr = p[1], bl = p[padded_width], br = p[padded_width + 1];
      // Four equal neighbours (inside a bitmap's flat parts) interpolate to themselves.
      if (tl == tr && tl == bl && tl == br) {
        put(out + col, tl);
        continue;
      }
      put(out + col, interpolate(tl, tr, bl, br, static_cast<uint32_t>(ax >> 9) & 127, static_cast<uint32_t>(ay >> 9) & 127));
    }
  }
  cairo_surface_mark_dirty_rectangle(target, area.x0, area.y0, area.x1 - area.x0, area.y1 - area.y0);
  return true;
}

}  // namespace bench
