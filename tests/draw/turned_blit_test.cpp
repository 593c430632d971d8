// The bench's own turned blit against Cairo's: each turned bitmap of the gauges (the two needles,
// the pitch ladder), day and night, black keyed or not, turned and shifted as the gauges turn
// them, painted over the panel once by paint_turned and once by Cairo. With the bilinear filter
// no channel may differ by more than bilinear_tolerance, and only a small share of the pixels
// may differ at all; with the nearest filter only the rare pixels whose sample point lies on the
// edge between two bitmap pixels may show the other one.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>
#include <numbers>

#include "bench/draw/pixel_arithmetic.h"
#include "bench/draw/turned_blit.h"
#include "drawn_gauge.h"

namespace {

// The sample points are 16.16 fixed point as in pixman, but each row's first one is found from
// the exact inverse of the transformation, where Cairo rounds the inverse's entries first: a
// sample point may fall on the other side of a 1/128 weight step, which moves a channel by at
// most two levels. (Measured over these cases: at most 2, in under 0.3 % of the pixels.)
constexpr int bilinear_tolerance = 2;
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

INSTANTIATE_TEST_SUITE_P(Filters, TurnedBlit, testing::Values(bench::RotationFilter::bilinear, bench::RotationFilter::nearest),
                         [](const testing::TestParamInfo<bench::RotationFilter>& info) {
                           return info.param == bench::RotationFilter::nearest ? "nearest" : "bilinear";
                         });

}  // namespace
