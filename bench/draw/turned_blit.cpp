#include "turned_blit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "../core/bench_error.h"
#include "pixel_arithmetic.h"
#include "turned_rows.h"

namespace bench {

namespace {

constexpr int64_t fixed_one = 65536;  // 16.16 fixed point
constexpr int max_turned_side = 8192;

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

// The pixels k of [begin, end) of a row for which lo <= a + k * step <= hi: estimated in floating
// point, then settled exactly in integers (an estimate is off by one at most).
void keep_inside(int64_t a, int64_t step, int64_t lo, int64_t hi, int64_t* begin, int64_t* end) {
  const auto inside = [&](int64_t k) { return a + k * step >= lo && a + k * step <= hi; };
  if (step == 0) {
    if (!inside(0)) *end = *begin;
    return;
  }
  const double from = (static_cast<double>(step > 0 ? lo : hi) - static_cast<double>(a)) / static_cast<double>(step);
  const double to = (static_cast<double>(step > 0 ? hi : lo) - static_cast<double>(a)) / static_cast<double>(step);
  int64_t k0 = static_cast<int64_t>(std::ceil(std::clamp(from, -1e9, 1e9)));
  int64_t k1 = static_cast<int64_t>(std::floor(std::clamp(to, -1e9, 1e9)));
  while (!inside(k0) && k0 <= k1) ++k0;
  while (k0 > -1e9 && inside(k0 - 1)) --k0;
  while (!inside(k1) && k1 >= k0) --k1;
  while (k1 < 1e9 && inside(k1 + 1)) ++k1;
  *begin = std::max(*begin, k0);
  *end = std::min(*end, k1 + 1);
}

}  // namespace

TurnedSource prepare_turned_source(cairo_surface_t* surface) {
  if (cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) throw BenchError("a turned bitmap must be ARGB32");
  cairo_surface_flush(surface);
  TurnedSource t;
  t.width = cairo_image_surface_get_width(surface);
  t.height = cairo_image_surface_get_height(surface);
  const size_t padded_width = static_cast<size_t>(t.width) + 2;
  t.padded.assign(padded_width * (t.height + 2), 0);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < t.height; ++y)
    std::memcpy(&t.padded[(y + 1) * padded_width + 1], data + static_cast<size_t>(y) * stride,
                static_cast<size_t>(t.width) * 4);
  t.opaque = true;
  for (int y = 0; y < t.height && t.opaque; ++y)
    for (int x = 0; x < t.width; ++x)
      if (t.padded[(y + 1) * padded_width + x + 1] < 0xFF000000u) {
        t.opaque = false;
        break;
      }
  // Each 2 x 2 block by its top-left pixel (the last column and row start no block). A bitmap
  // with more flat values than a byte can number keeps the rarer ones as mixed blocks.
  t.blocks.assign(t.padded.size(), mixed_block);
  for (size_t y = 0; y + 1 < static_cast<size_t>(t.height) + 2; ++y)
    for (size_t x = 0; x + 1 < padded_width; ++x) {
      const uint32_t* p = &t.padded[y * padded_width + x];
      if (p[0] != p[1] || p[0] != p[padded_width] || p[0] != p[padded_width + 1]) continue;
      auto known = std::find(t.flat_values.begin(), t.flat_values.end(), p[0]);
      if (known == t.flat_values.end()) {
        if (t.flat_values.size() == mixed_block) continue;
        known = t.flat_values.insert(known, p[0]);
      }
      t.blocks[y * padded_width + x] = static_cast<uint8_t>(known - t.flat_values.begin());
    }
  std::vector<size_t> uses(t.flat_values.size() + 1, 0);
  for (uint8_t b : t.blocks) ++uses[b == mixed_block ? t.flat_values.size() : b];
  size_t plain = 0;
  for (size_t i = 1; i < t.flat_values.size(); ++i)
    if (uses[i] > uses[plain]) plain = i;
  if (!t.flat_values.empty()) t.plain_value = t.flat_values[plain];
  // The distance on the larger axis to the nearest block that is not plain, in two sweeps (a
  // chamfer transform); the grid's last column and row start no block, so every reach ends there.
  const size_t rows = static_cast<size_t>(t.height) + 2;
  t.plain_reach.assign(t.blocks.size(), 255);
  auto& reach = t.plain_reach;
  const auto nearer = [&](size_t at, size_t from) { reach[at] = std::min<int>(reach[at], reach[from] + 1); };
  for (size_t y = 0; y < rows; ++y)
    for (size_t x = 0; x < padded_width; ++x) {
      const size_t at = y * padded_width + x;
      if (t.flat_values.empty() || t.blocks[at] != plain) {
        reach[at] = 0;
        continue;
      }
      if (x > 0) nearer(at, at - 1);
      if (y > 0) {
        nearer(at, at - padded_width);
        if (x > 0) nearer(at, at - padded_width - 1);
        if (x + 1 < padded_width) nearer(at, at - padded_width + 1);
      }
    }
  for (size_t y = rows; y-- > 0;)
    for (size_t x = padded_width; x-- > 0;) {
      const size_t at = y * padded_width + x;
      if (x + 1 < padded_width) nearer(at, at + 1);
      if (y + 1 < rows) {
        nearer(at, at + padded_width);
        if (x + 1 < padded_width) nearer(at, at + padded_width + 1);
        if (x > 0) nearer(at, at + padded_width - 1);
      }
    }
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
  // Sample points are kept in 32-bit fixed point: bitmaps and steps far below its range only.
  constexpr int64_t max_step = fixed_one * 256;
  if (source.width > max_turned_side || source.height > max_turned_side || std::abs(step_x) > max_step ||
      std::abs(step_y) > max_step)
    return false;
  const int padded_width = source.width + 2;
  const uint32_t* pixels = source.padded.data();
  const PlainRuns runs(static_cast<int32_t>(step_x), static_cast<int32_t>(step_y));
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
    // Only the pixels with a neighbour inside the bitmap: a top-left neighbour from -1 to width - 1.
    const int64_t ax = fx - fixed_one / 2, ay = fy - fixed_one / 2;
    int64_t begin = 0, end = area.x1 - area.x0;
    keep_inside(ax, step_x, -fixed_one, source.width * fixed_one - 1, &begin, &end);
    keep_inside(ay, step_y, -fixed_one, source.height * fixed_one - 1, &begin, &end);
    if (begin >= end) continue;
    const auto part = [&](int64_t from, int64_t to, bool prefilled) {
      if (from >= to) return;
      bilinear_row(source, runs,
                   TurnedRow{out + area.x0 + from, static_cast<int>(to - from), static_cast<int32_t>(ax + from * step_x),
                             static_cast<int32_t>(ay + from * step_y), static_cast<int32_t>(step_x),
                             static_cast<int32_t>(step_y)},
                   prefilled);
    };
    // In an opaque bitmap with an opaque ground, the samples whose four neighbours all lie in the
    // bitmap never show the target: their span is filled with the ground in one go, and only its
    // detail is drawn over it.
    int64_t inner_begin = begin, inner_end = begin;
    if (source.opaque && source.plain_value >= 0xFF000000u && source.width > 1 && source.height > 1) {
      inner_end = end;
      keep_inside(ax, step_x, 0, (source.width - 1) * fixed_one - 1, &inner_begin, &inner_end);
      keep_inside(ay, step_y, 0, (source.height - 1) * fixed_one - 1, &inner_begin, &inner_end);
    }
    if (inner_begin >= inner_end) {
      part(begin, end, false);
      continue;
    }
    fill_pixels(out + area.x0 + inner_begin, static_cast<int>(inner_end - inner_begin), source.plain_value);
    part(begin, inner_begin, false);
    part(inner_begin, inner_end, true);
    part(inner_end, end, false);
  }
  cairo_surface_mark_dirty_rectangle(target, area.x0, area.y0, area.x1 - area.x0, area.y1 - area.y0);
  return true;
}

}  // namespace bench
