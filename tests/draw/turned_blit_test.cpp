// The bench's own turned blit against Cairo's: each turned bitmap of the gauges (the two needles,
// the pitch ladder), day and night, black keyed or not, turned and shifted as the gauges turn
// them, painted over the panel once by paint_turned and once by Cairo. With the bilinear filter
// no channel may differ by more than bilinear_tolerance, and only a small share of the pixels
// may differ at all; with the nearest filter only the rare pixels whose sample point lies on the
// edge between two bitmap pixels may show the other one.
#include "bench/draw/turned_blit.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "bench/draw/pixel_arithmetic.h"
#include "bench/draw/sample_points.h"
#include "bench/draw/turned_rows.h"

#include "tests/draw/drawn_gauge.h"

namespace {

// The sample points are 16.16 fixed point as in pixman, but each row's first one is found from
// the exact inverse of the transformation, where Cairo rounds the inverse's entries first: a
// sample point may fall on the other side of a 1/128 weight step on either axis, each of which
// moves a channel by at most two levels (255 / 128). (Measured: at most 2 over the placements
// below, 3 or 4 at 19 of the ladder sweep's 144; the share of pixels that differ stays under 1 %.)
constexpr int bilinear_tolerance = 4;
constexpr double max_share_differing_bilinear = 0.01;
constexpr double max_share_differing_nearest = 0.001;

struct Placement {
  const char* what;
  double angle_degrees;
  double pivot_x, pivot_y;  // device point the bitmap turns about
  double shift_x, shift_y;  // then shifted in the turned axes
  bool clipped;             // clipped to a rectangle inside the canvas
};

const Placement placements[] = {
    {"unturned, whole pixels", 0, 150.5, 150.5, -40, -12, false},
    {"unturned, half a pixel", 0, 150.5, 150.5, -39.5, -12.25, false},
    {"a right angle", 90, 150.5, 150.5, -30, -6, false},
    {"a small turn", 3.7, 140.5, 160.5, -60, -12, true},
    {"forty-five degrees", 45, 150.5, 150.5, -5, -5, false},
    {"an odd turn", 123.456, 151.5, 149.5, -100, -50, true},
    {"backwards", -33.3, 150.5, 150.5, -128, -128, false},
    {"far off the canvas", 10, 150.5, 150.5, 900, 0, false},
};

struct Bitmap {
  const char* module;
  int32_t bitmap_id;
};

// Paints on a 300 x 300 canvas of the panel colour; returns its pixels.
Picture paint(const bench::GaugeBitmaps& bitmaps, int32_t id, bool transparent, bool dimmed, const Placement& at,
              bool own, bench::RotationFilter filter) {
  bench::Canvas canvas(300, 300);
  canvas.clear(dimmed);
  cairo_t* cr = canvas.context();
  cairo_save(cr);
  if (at.clipped) {
    cairo_rectangle(cr, 60, 70, 180, 150);
    cairo_clip(cr);
  }
  cairo_translate(cr, at.pivot_x, at.pivot_y);
  cairo_rotate(cr, at.angle_degrees * std::numbers::pi / 180);
  if (own) {
    EXPECT_TRUE(bench::paint_turned(cr, bitmaps.turned(id, transparent, dimmed), at.shift_x, at.shift_y, filter));
  } else {
    cairo_set_source_surface(cr, bitmaps.surface(id, transparent, dimmed), at.shift_x, at.shift_y);
    cairo_pattern_set_filter(cairo_get_source(cr),
                             filter == bench::RotationFilter::nearest ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
    cairo_paint(cr);
  }
  cairo_restore(cr);
  return picture_of(canvas);
}

// The SIMD interpolations (where built) against the portable sums, which follow pixman's: equal
// for every pair of weights over neighbours at the channels' extremes and at mixed values.
TEST(TurnedBlitPixels, InterpolationAgreesWithThePortableSumsForEveryWeight) {
  uint32_t state = 12345;
  const auto next = [&] { return state = state * 1664525u + 1013904223u; };
  std::vector<std::array<uint32_t, 4>> quads = {{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
                                                {0, 0xFFFFFFFF, 0, 0xFFFFFFFF},
                                                {0xFF000000, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF},
                                                {0x80808080, 0, 0x7F7F7F7F, 0xFF7F0080}};
  for (int i = 0; i < 40; ++i) quads.push_back({next(), next(), next(), next()});
  for (const auto& [tl, tr, bl, br] : quads) {
    const uint32_t block[] = {tl, tr, bl, br};  // two rows of two pixels
    for (uint32_t wx = 0; wx < 128; ++wx)
      for (uint32_t wy = 0; wy < 128; ++wy) {
        const uint32_t expected = bench::interpolate_portable(tl, tr, bl, br, wx, wy);
        ASSERT_EQ(bench::interpolate(tl, tr, bl, br, wx, wy), expected)
            << std::hex << tl << " " << tr << " " << bl << " " << br << std::dec << " weights " << wx << ", " << wy;
        ASSERT_EQ(bench::interpolate_block(block, 2, wx, wy), expected)
            << std::hex << tl << " " << tr << " " << bl << " " << br << std::dec << " weights " << wx << ", " << wy;
      }
  }
}

// OVER in SIMD (where built) against the portable arithmetic, for every source alpha with
// premultiplied channels at their extremes and between, over targets of every kind.
TEST(TurnedBlitPixels, OverAgreesWithThePortableArithmetic) {
  uint32_t state = 4242;
  const auto next = [&] { return state = state * 1664525u + 1013904223u; };
  for (uint32_t a = 0; a < 256; ++a)
    for (int i = 0; i < 64; ++i) {
      const auto c = [&](int k) { return k == 0 ? 0 : k == 1 ? a : next() % (a + 1); };
      const uint32_t s = a << 24 | c(i % 3) << 16 | c((i + 1) % 3) << 8 | c((i + 2) % 3);
      const uint32_t d = i < 2 ? (i ? 0xFFFFFFFFu : 0u) : next();
      ASSERT_EQ(bench::over(s, d), bench::over_portable(s, d)) << std::hex << s << " over " << d;
    }
}

// A row of samples inside an opaque bitmap, drawn four at a time where the machine has SIMD,
// against each sample's portable sums: rows of every length up to a few groups of four, turned
// every way, so that both the groups and the samples after them are read.
TEST(TurnedBlitPixels, InnerRowsAgreeWithEachSamplesSums) {
  constexpr int side = 40;
  bench::Canvas canvas(side, side);
  uint32_t state = 777;
  auto* data = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(canvas.surface()));
  const int stride = cairo_image_surface_get_stride(canvas.surface()) / 4;
  cairo_surface_flush(canvas.surface());
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) data[y * stride + x] = 0xFF000000u | ((state = state * 1664525u + 1013904223u) >> 8);
  cairo_surface_mark_dirty(canvas.surface());
  const bench::TurnedSource source = bench::prepare_turned_source(canvas.surface());
  const int padded = side + 2;
  for (double degrees = 0; degrees < 360; degrees += 17.5)
    for (int count = 1; count <= 13; ++count) {
      const double turn = degrees * std::numbers::pi / 180;
      const auto step_x = static_cast<int32_t>(std::lround(std::cos(turn) * 65536 * 0.9));
      const auto step_y = static_cast<int32_t>(std::lround(std::sin(turn) * 65536 * 0.9));
      // Starting near the middle, so that every sample's four neighbours lie in the bitmap.
      const int32_t ax = 19 * 65536 + 12345, ay = 20 * 65536 + 54321;
      std::vector<uint32_t> drawn(count, 0);
      bench::inner_row(source, bench::TurnedRow{drawn.data(), count, ax, ay, step_x, step_y});
      for (int i = 0; i < count; ++i) {
        const int32_t x = ax + i * step_x, y = ay + i * step_y;
        const uint32_t* p = source.padded.data() + static_cast<size_t>((y >> 16) + 1) * padded + (x >> 16) + 1;
        ASSERT_EQ(drawn[i],
                  bench::interpolate_portable(p[0], p[1], p[padded], p[padded + 1], (x >> 9) & 127, (y >> 9) & 127))
            << degrees << " degrees, " << count << " samples, sample " << i;
      }
    }
}

// Sample points are rounded to 16.16 fixed point half away from zero, as std::llround rounds:
// the ties and the quarters either side of them, above and below zero, near zero and far from
// it, and values beyond the range, which are held at 2^62.
TEST(TurnedBlitSamplePoints, RoundHalfAwayFromZeroAsLlround) {
  const double unit = 1.0 / bench::fixed_one;
  for (const double whole : {0.0, 1.0, 7.0, 511.0, 512.0, 65535.0, 65536.0, 1048576.0, 123456789.0})
    for (const double fraction : {0.0, 0.25, 0.5, 0.75, std::nextafter(0.5, 0.0), std::nextafter(0.5, 1.0)})
      for (const double sign : {1.0, -1.0}) {
        const double v = sign * (whole + fraction) * unit;
        EXPECT_EQ(bench::to_fixed(v), std::llround(v * bench::fixed_one))
            << sign * (whole + fraction) << " sixty-five-thousandths";
      }
  std::mt19937_64 random(2024);
  std::uniform_real_distribution<double> anywhere(-1e6, 1e6);
  for (int i = 0; i < 100000; ++i) {
    const double v = anywhere(random);
    ASSERT_EQ(bench::to_fixed(v), std::llround(v * bench::fixed_one)) << v;
  }
  EXPECT_EQ(bench::to_fixed(1e300), int64_t{1} << 62);
  EXPECT_EQ(bench::to_fixed(-std::numeric_limits<double>::infinity()), -(int64_t{1} << 62));
}

// The span of a row's samples that lie between two limits on one axis, against every sample
// tried one by one: steps of both signs, most with an inverse a double cannot hold, and rows
// whose samples fall exactly on a limit, one unit inside it and one outside. Where the distance
// to a limit is a whole number of steps, the estimate through the inverse may land a sample
// beyond the true end on either side (with steps of 49 it falls short of a whole number, with
// 12345 it passes it): only the settling in integers gets those right.
TEST(TurnedBlitSamplePoints, KeepInsideKeepsExactlyTheSamplesBetweenTheLimits) {
  const int64_t lo = -bench::fixed_one, hi = 40 * bench::fixed_one - 1;  // a 40-pixel bitmap's reach
  const int64_t begin = 0, end = 64;
  for (const int64_t magnitude : {1,     3,     7,     13,    49,    255,   4093,  12345,  21845,  21846,
                                  37837, 43691, 49152, 65535, 65536, 65537, 98303, 131071, 199999, 1048573})
    for (const int64_t step : {magnitude, -magnitude})
      for (const int64_t limit : {lo, hi})
        for (int64_t k = -3; k <= end + 3; ++k)
          for (const int64_t off : {-1, 0, 1}) {
            const int64_t a = limit - k * step + off;
            int64_t expected_begin = end, expected_end = end;
            for (int64_t i = begin; i < end; ++i)
              if (a + i * step >= lo && a + i * step <= hi) {
                if (expected_begin == end) expected_begin = i;
                expected_end = i + 1;
              }
            int64_t b = begin, e = end;
            bench::keep_inside(a, bench::AxisStep(step), lo, hi, &b, &e);
            if (expected_begin == expected_end) {
              ASSERT_EQ(b, e) << "step " << step << ", first sample " << a << ": no sample lies inside";
            } else {
              ASSERT_EQ(b, expected_begin) << "step " << step << ", first sample " << a;
              ASSERT_EQ(e, expected_end) << "step " << step << ", first sample " << a;
            }
          }
  // A step of zero keeps the whole row or none of it.
  for (const int64_t a : {lo - 1, lo, hi, hi + 1}) {
    int64_t b = begin, e = end;
    bench::keep_inside(a, bench::AxisStep(0), lo, hi, &b, &e);
    EXPECT_EQ(e - b, a >= lo && a <= hi ? end - begin : 0) << "first sample " << a;
  }
}

class TurnedBlit : public testing::TestWithParam<bench::RotationFilter> {};

TEST_P(TurnedBlit, DrawsWhatCairoDrawsWithinTheStatedTolerance) {
  const bench::RotationFilter filter = GetParam();
  for (const Bitmap& b : {Bitmap{"Dravel", 0x2000}, Bitmap{"Ombrisk", 0x2000}, Bitmap{"Kestrune", 0x2000}}) {
    DrawnGauge g(b.module);
    for (const Placement& at : placements)
      // Opaque by day, and black transparent by day and at night (dimmed).
      for (const auto& [transparent, dimmed] : {std::pair{false, false}, {true, false}, {true, true}}) {
        const Picture own = paint(g.drawer.bitmaps(), b.bitmap_id, transparent, dimmed, at, true, filter);
        const Picture cairo = paint(g.drawer.bitmaps(), b.bitmap_id, transparent, dimmed, at, false, filter);
        int worst = 0, differing = 0;
        std::string where;
        for (size_t i = 0; i < own.pixels.size(); ++i) {
          const int d = std::max(colour_distance(own.pixels[i], cairo.pixels[i]),
                                 std::abs(channel(own.pixels[i], 24) - channel(cairo.pixels[i], 24)));
          differing += d != 0;
          if (d > worst) {
            worst = d;
            where = "(" + std::to_string(i % 300) + ", " + std::to_string(i / 300) + ")";
          }
        }
        const std::string label = std::string(b.module) + " bitmap " + std::to_string(b.bitmap_id) + ", " + at.what +
                                  (transparent ? ", black transparent" : ", opaque") + (dimmed ? ", dimmed" : "");
        if (filter == bench::RotationFilter::nearest) {
          EXPECT_LE(differing, max_share_differing_nearest * own.pixels.size()) << label;
          continue;
        }
        EXPECT_LE(worst, bilinear_tolerance) << label << ": worst at " << where;
        EXPECT_LE(differing, max_share_differing_bilinear * own.pixels.size()) << label;
      }
  }
}

// The pitch ladder (opaque, its ground filled at once and its detail drawn box by box) turned
// every ten degrees and shifted across its window's edges, clipped as the gauge clips it.
TEST(TurnedBlitLadder, DrawsWhatCairoDrawsAtEveryTurn) {
  DrawnGauge g("Kestrune");
  int index = 0;
  for (int degrees = -175; degrees <= 180; degrees += 10)
    for (const double shift : {-150.0, -128.0, -60.5, 20.25}) {
      const Placement at{
          "", double(degrees) + 0.3 * (index++ % 3), 150.5, 150.5, shift, shift * 0.7 - 40, index % 2 == 0};
      const Picture own = paint(g.drawer.bitmaps(), 0x2000, true, false, at, true, bench::RotationFilter::bilinear);
      const Picture cairo = paint(g.drawer.bitmaps(), 0x2000, true, false, at, false, bench::RotationFilter::bilinear);
      int worst = 0, differing = 0;
      for (size_t i = 0; i < own.pixels.size(); ++i) {
        const int d = colour_distance(own.pixels[i], cairo.pixels[i]);
        differing += d != 0;
        worst = std::max(worst, d);
      }
      EXPECT_LE(worst, bilinear_tolerance) << at.angle_degrees << " degrees, shifted " << shift;
      EXPECT_LE(differing, max_share_differing_bilinear * own.pixels.size())
          << at.angle_degrees << " degrees, shifted " << shift;
    }
}

INSTANTIATE_TEST_SUITE_P(Filters, TurnedBlit,
                         testing::Values(bench::RotationFilter::bilinear, bench::RotationFilter::nearest),
                         [](const testing::TestParamInfo<bench::RotationFilter>& info) {
                           return info.param == bench::RotationFilter::nearest ? "nearest" : "bilinear";
                         });

}  // namespace
