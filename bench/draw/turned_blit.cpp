#include "bench/draw/turned_blit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "bench/draw/pixel_arithmetic.h"
#include "bench/draw/pixel_target.h"
#include "bench/draw/sample_points.h"
#include "bench/draw/turned_rows.h"
#include "bench/sys/bench_error.h"

namespace bench {

namespace {

constexpr int max_turned_side = 8192;

// The bounding box, in device space, of the rectangle x0..x1, y0..y1 of bitmap space.
struct DeviceBounds {
  double left, top, right, bottom;
};
DeviceBounds device_bounds(const cairo_matrix_t& to_device, double x0, double y0, double x1, double y1) {
  DeviceBounds b{1e300, 1e300, -1e300, -1e300};
  for (const auto& [cx, cy] : {std::pair{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}}) {
    double dx = cx, dy = cy;
    cairo_matrix_transform_point(&to_device, &dx, &dy);
    b.left = std::min(b.left, dx), b.right = std::max(b.right, dx), b.top = std::min(b.top, dy),
    b.bottom = std::max(b.bottom, dy);
  }
  return b;
}

}  // namespace

TurnedSource prepare_turned_source(cairo_surface_t* surface) {
  if (cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32)
    throw BenchError("a turned bitmap must be ARGB32");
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
  t.detail = detail_boxes(t.plain_reach, static_cast<int>(padded_width), static_cast<int>(rows));
  return t;
}

namespace {

// paint_turned's work where it paints by hand; false, having written nothing, where it cannot.
bool paint_directly(cairo_t* cr, const TurnedSource& source, double x, double y, RotationFilter filter,
                    const Underlay* under) {
  PixelTarget target;
  if (cairo_get_operator(cr) != CAIRO_OPERATOR_OVER || !direct_pixels(cr, &target)) return false;
  DeviceRect area = target.clip;

  // Source pixels to device pixels, and back.
  cairo_matrix_t to_device;
  cairo_get_matrix(cr, &to_device);
  cairo_matrix_translate(&to_device, x, y);
  cairo_matrix_t to_source = to_device;
  if (cairo_matrix_invert(&to_source) != CAIRO_STATUS_SUCCESS) return false;

  // The device pixels the turned bitmap can touch: its corners' bounding box and a pixel more.
  const auto [left, top, right, bottom] = device_bounds(to_device, 0, 0, source.width, source.height);
  if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(top) || !std::isfinite(bottom)) return false;
  const int width = target.width, height = target.height;
  area.x0 = std::max({area.x0, 0, static_cast<int>(std::clamp(std::floor(left) - 1, -1.0, 1e6))});
  area.y0 = std::max({area.y0, 0, static_cast<int>(std::clamp(std::floor(top) - 1, -1.0, 1e6))});
  area.x1 = std::min({area.x1, width, static_cast<int>(std::clamp(std::ceil(right) + 1, -1.0, 1e6))});
  area.y1 = std::min({area.y1, height, static_cast<int>(std::clamp(std::ceil(bottom) + 1, -1.0, 1e6))});
  if (area.x0 >= area.x1 || area.y0 >= area.y1) {
    if (under) copy_underlay(*under);
    return true;
  }

  unsigned char* data = target.data;
  const int stride = target.stride;
  const int64_t step_x = to_fixed(to_source.xx), step_y = to_fixed(to_source.yx);
  // Sample points are kept in 32-bit fixed point: bitmaps and steps far below its range only.
  constexpr int64_t max_step = fixed_one * 256;
  if (source.width > max_turned_side || source.height > max_turned_side || std::abs(step_x) > max_step ||
      std::abs(step_y) > max_step)
    return false;
  const int padded_width = source.width + 2;
  const uint32_t* pixels = source.padded.data();
  // The plain runs' table, worked out for the first row that needs it (an opaque bitmap's rows
  // mostly do not).
  std::optional<PlainRuns> runs;
  const AxisStep along_x(step_x), along_y(step_y);
  const auto row_pixels = [&](int row) {
    return reinterpret_cast<uint32_t*>(data + static_cast<size_t>(row) * stride) + area.x0;
  };
  // Samples from..to of a row whose first sample is (ax, ay), drawn bilinear.
  enum class Samples { any, edge, inner };
  const auto part = [&](uint32_t* out, int64_t ax, int64_t ay, int64_t from, int64_t to, Samples kind) {
    if (from >= to) return;
    const TurnedRow row{out + from,
                        static_cast<int>(to - from),
                        static_cast<int32_t>(ax + from * step_x),
                        static_cast<int32_t>(ay + from * step_y),
                        static_cast<int32_t>(step_x),
                        static_cast<int32_t>(step_y)};
    if (kind == Samples::inner)
      inner_row(source, row);
    else if (kind == Samples::edge)
      edge_row(source, row);
    else {
      if (!runs) runs.emplace(static_cast<int32_t>(step_x), static_cast<int32_t>(step_y));
      bilinear_row(source, *runs, row);
    }
  };
  // In an opaque bitmap with an opaque ground, the samples whose four neighbours all lie in the
  // bitmap never show the target: each row's span of them is filled with the ground in one go,
  // and the detail is drawn over it, box by box.
  const bool prefill = filter == RotationFilter::bilinear && source.opaque && source.plain_value >= 0xFF000000u &&
                       source.width > 1 && source.height > 1;
  // The detail over a row's inner span is drawn box by box as soon as the row is filled, while
  // the few bitmap rows under the boxes stay in the cache: only about a box's samples are looked
  // at. A sample of the inner span is drawn the same whichever box visits it (the ground in a
  // flat block interpolates to itself), so a box's span on a row need not be exact, only hold all
  // of its samples: it is estimated in floating point and widened by far more than the estimate
  // can be off (a sample more at most, now and then); the inner span bounds it exactly.
  struct BoxRows {
    const DetailBox* box;
    int first, last;  // the target rows it can cross
  };
  std::vector<BoxRows> boxes;
  if (prefill) {
    boxes.reserve(source.detail.size());
    for (const DetailBox& box : source.detail) {
      // Block b holds the samples whose top-left neighbour is pixel b - 1: bitmap points from
      // b - 0.5 up to b + 0.5.
      const DeviceBounds b = device_bounds(to_device, box.x0 - 0.5, box.y0 - 0.5, box.x1 - 0.5, box.y1 - 0.5);
      // Rows whose pixel centres lie in that range, and one more each side for the rounding.
      const int first = std::max(area.y0, static_cast<int>(std::clamp(std::floor(b.top - 0.5) - 1, -1.0, 1e6)));
      const int last = std::min(area.y1 - 1, static_cast<int>(std::clamp(std::ceil(b.bottom - 0.5) + 1, -1.0, 1e6)));
      if (first <= last) boxes.push_back({&box, first, last});
    }
    std::sort(boxes.begin(), boxes.end(), [](const BoxRows& a, const BoxRows& b) { return a.first < b.first; });
  }
  // The boxes that cross the current row: those whose first row has come, until their last has gone.
  std::vector<BoxRows> crossed;
  size_t next_box = 0;
  constexpr double widening = 1e-6;
  // Narrows [from, to] to the samples where a row whose first sample is a crosses [lo, hi] on one axis.
  const auto crossing = [](int64_t a, const AxisStep& axis, int64_t lo, int64_t hi, double* from, double* to) {
    if (axis.step == 0) {
      if (a < lo || a > hi) *to = *from - 1;  // the row never enters the box
      return;
    }
    const double at_lo = static_cast<double>(lo - a) * axis.inverse, at_hi = static_cast<double>(hi - a) * axis.inverse;
    *from = std::max(*from, std::min(at_lo, at_hi) - widening);
    *to = std::min(*to, std::max(at_lo, at_hi) + widening);
  };
  // The underlay goes in row by row, leaving out each row's inner span, where there is one to
  // fill; else all of it first.
  const bool leave_out = under != nullptr && prefill;
  if (under && !leave_out) copy_underlay(*under);
  if (leave_out) {
    copy_underlay_rows(*under, under->rect.y0, area.y0);
    copy_underlay_rows(*under, area.y1, under->rect.y1);
    const DeviceRect& r = under->rect;
    if (r.x0 < r.x1) cairo_surface_mark_dirty_rectangle(under->surface, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
  }
  for (int row = area.y0; row < area.y1; ++row) {
    uint32_t* out = row_pixels(row);
    // The sample point of the row's first pixel centre, in source pixels.
    // (Cairo's own sums in its order, written out to spare a call.)
    const double cx = area.x0 + 0.5, cy = row + 0.5;
    int64_t fx = to_fixed(to_source.xx * cx + to_source.xy * cy + to_source.x0);
    int64_t fy = to_fixed(to_source.yx * cx + to_source.yy * cy + to_source.y0);
    if (filter == RotationFilter::nearest) {
      for (int col = 0; col < area.x1 - area.x0; ++col, fx += step_x, fy += step_y) {
        // The pixel whose square holds the sample point (a point on an edge takes the pixel before it).
        const int64_t px = (fx - 1) >> 16, py = (fy - 1) >> 16;
        if (static_cast<uint64_t>(px) >= static_cast<uint64_t>(source.width) ||
            static_cast<uint64_t>(py) >= static_cast<uint64_t>(source.height))
          continue;
        put(out + col, pixels[(py + 1) * padded_width + px + 1]);
      }
      continue;
    }
    const int64_t ax = fx - fixed_one / 2, ay = fy - fixed_one / 2;
    const int64_t count = area.x1 - area.x0;
    for (; next_box < boxes.size() && boxes[next_box].first <= row; ++next_box) crossed.push_back(boxes[next_box]);
    std::erase_if(crossed, [row](const BoxRows& b) { return b.last < row; });
    // The samples whose four neighbours all lie in the bitmap, where they are filled.
    int64_t inner_begin = 0, inner_end = 0;
    if (prefill) {
      inner_end = count;
      keep_inside(ax, along_x, 0, (source.width - 1) * fixed_one - 1, &inner_begin, &inner_end);
      keep_inside(ay, along_y, 0, (source.height - 1) * fixed_one - 1, &inner_begin, &inner_end);
    }
    // The samples with a neighbour inside the bitmap (a top-left neighbour from -1 to width - 1):
    // where there are inner ones, a little more on either side of them.
    int64_t begin = 0, end = count;
    if (inner_begin < inner_end) {
      const auto near_inside = [&](int64_t k) {
        const int64_t sx = ax + k * step_x, sy = ay + k * step_y;
        return sx >= -fixed_one && sx < source.width * fixed_one && sy >= -fixed_one && sy < source.height * fixed_one;
      };
      for (begin = inner_begin; begin > 0 && near_inside(begin - 1);) --begin;
      for (end = inner_end; end < count && near_inside(end);) ++end;
    } else {
      keep_inside(ax, along_x, -fixed_one, source.width * fixed_one - 1, &begin, &end);
      keep_inside(ay, along_y, -fixed_one, source.height * fixed_one - 1, &begin, &end);
    }
    if (inner_begin >= inner_end) {
      if (leave_out) copy_underlay_row(*under, row, under->rect.x0, under->rect.x1);
      part(out, ax, ay, begin, end, Samples::any);
      continue;
    }
    if (leave_out) {
      copy_underlay_row(*under, row, under->rect.x0, static_cast<int>(area.x0 + inner_begin));
      copy_underlay_row(*under, row, static_cast<int>(area.x0 + inner_end), under->rect.x1);
    }
    fill_pixels(out + inner_begin, static_cast<int>(inner_end - inner_begin), source.plain_value);
    part(out, ax, ay, begin, inner_begin, Samples::edge);
    part(out, ax, ay, inner_end, end, Samples::edge);
    for (const BoxRows& rows : crossed) {
      const DetailBox& box = *rows.box;
      // Samples from up to to (both within the inner span, as they start at its ends).
      double from = static_cast<double>(inner_begin), to = static_cast<double>(inner_end - 1);
      crossing(ax, along_x, (box.x0 - 1) * fixed_one, (box.x1 - 1) * fixed_one - 1, &from, &to);
      crossing(ay, along_y, (box.y0 - 1) * fixed_one, (box.y1 - 1) * fixed_one - 1, &from, &to);
      if (!(from <= to)) continue;
      auto first = static_cast<int64_t>(from), last = static_cast<int64_t>(to);  // toward zero: both >= 0
      first += from > static_cast<double>(first);
      part(out, ax, ay, first, last + 1, Samples::inner);
    }
  }
  cairo_surface_mark_dirty_rectangle(cairo_get_target(cr), area.x0, area.y0, area.x1 - area.x0, area.y1 - area.y0);
  return true;
}

}  // namespace

bool paint_turned(cairo_t* cr, const TurnedSource& source, double x, double y, RotationFilter filter,
                  const Underlay* underlay) {
  const bool painted = paint_directly(cr, source, x, y, filter, underlay);
  if (!painted && underlay) copy_underlay(*underlay);
  return painted;
}

}  // namespace bench
