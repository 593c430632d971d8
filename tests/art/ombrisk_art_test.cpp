// Module Ombrisk's committed bitmaps, read back from their pixels: in the direction of each of
// the thirteen dial points the face shows the mark its table names, ending inside the point;
// the red ends, the green arc, the hub, the screws, and the needle's axis, notch and tip.
#include <gtest/gtest.h>

#include <string>

#include "tests/art/art_pixels.h"
#include "tools/art/ombrisk_geometry.h"

namespace {

using namespace art::ombrisk;
using art_pixels::along_ray;
using art_pixels::brightness;
using art_pixels::is_dark;
using art_pixels::is_green;
using art_pixels::is_mark;
using art_pixels::is_red;
using art_pixels::is_white;

constexpr bench::Rgb black{0, 0, 0};

const bench::DibImage& dial() {
  static const bench::DibImage image = art_pixels::read_art("gauges/ombrisk/art/itt_dial.bmp");
  return image;
}

double direction_of(const ScalePoint& p) { return art::direction_degrees(dial_centre, p.dial_point); }
double distance_of(const ScalePoint& p) { return art::distance_between(dial_centre, p.dial_point); }

const char* name_of(Mark kind) {
  switch (kind) {
    case Mark::none: return "no mark";
    case Mark::labelled: return "labelled long mark";
    case Mark::long_plain: return "unlabelled long mark";
    case Mark::medium: return "medium mark";
    case Mark::small: return "small mark";
  }
  return "?";
}

// What the pixels show along a ray: the outer and inner ends of the mark met coming in from
// the rim (0 if none), and whether the outer end is red.
struct SeenMark {
  double outer = 0;
  double inner = 0;
  bool red_end = false;
};

SeenMark mark_on_ray(double direction) {
  SeenMark seen;
  constexpr double step = 0.25;
  double r = green_arc_inner_radius - 1;
  while (r > 70 && !is_mark(along_ray(dial(), dial_centre, direction, r).colour)) r -= step;
  if (r <= 70) return seen;
  seen.outer = r;
  seen.red_end = is_red(along_ray(dial(), dial_centre, direction, r - 1).colour);
  while (r > 70 && is_mark(along_ray(dial(), dial_centre, direction, r).colour)) r -= step;
  seen.inner = r + step;
  return seen;
}

Mark kind_from_length(const SeenMark& seen) {
  if (seen.outer == 0) return Mark::none;
  if (seen.inner <= long_mark_inner_radius + 2) return Mark::long_plain;
  if (seen.inner <= medium_mark_inner_radius + 2) return Mark::medium;
  return Mark::small;
}

bool label_near(double direction) {
  const art::PixelPoint at = art::pixel_toward(dial_centre, direction, label_radius);
  int white = 0;
  for (int y = at.y - 7; y <= at.y + 7; ++y)
    for (int x = at.x - 7; x <= at.x + 7; ++x) white += is_white(dial().at(x, y));
  return white >= 15;
}

// What the face must show in the direction of each dial point, in the order of the dial table;
// stated here apart from the drawing's own table so that a slip there shows.
struct Requirement {
  Mark mark;
  bool red_outer_end;
};
constexpr Requirement faced_marks[] = {
    {Mark::none, false},        // just below the lowest mark
    {Mark::labelled, true},     // 2
    {Mark::long_plain, false},  // between 2 and 4
    {Mark::labelled, false},    // 4
    {Mark::long_plain, false},  // between 4 and 6
    {Mark::labelled, false},    // 6
    {Mark::medium, false},      // midway between 6 and 7
    {Mark::labelled, false},    // 7
    {Mark::small, false},       // second small mark between 7 and 8
    {Mark::small, true},        // fourth, 12 o'clock
    {Mark::small, false},       // sixth
    {Mark::labelled, false},    // 8
    {Mark::none, false},        // past 8, short of the next small mark
};
static_assert(std::size(faced_marks) == std::size(scale_points));

TEST(OmbriskDial, EachDialPointFacesTheMarkItsTableNames) {
  for (size_t i = 0; i < std::size(scale_points); ++i) {
    const ScalePoint& point = scale_points[i];
    const Requirement& wanted = faced_marks[i];
    const double direction = direction_of(point), reach = distance_of(point);
    SCOPED_TRACE("point " + std::to_string(i + 1) + " at " + std::to_string(direction) + " degrees, " +
                 std::to_string(reach) + " pixels out, expected " + name_of(wanted.mark));
    EXPECT_GE(reach, 102.0);
    EXPECT_LE(reach, 110.0);
    const SeenMark seen = mark_on_ray(direction);
    const Mark by_length = wanted.mark == Mark::labelled ? Mark::long_plain : wanted.mark;
    EXPECT_EQ(name_of(kind_from_length(seen)), std::string(name_of(by_length)))
        << "mark seen from radius " << seen.inner << " to " << seen.outer;
    if (wanted.mark == Mark::none) continue;
    // Just inside the point, and nothing of it at or past the point.
    EXPECT_LT(seen.outer, reach - 1.0);
    EXPECT_GT(seen.outer, reach - 8.0);
    EXPECT_EQ(seen.red_end, wanted.red_outer_end) << "red outer end";
    if (wanted.mark == Mark::labelled || wanted.mark == Mark::long_plain) {
      EXPECT_EQ(label_near(direction), wanted.mark == Mark::labelled) << "label inside the mark";
    }
  }
}

TEST(OmbriskDial, OnlyTheMarksOfTwoAndTwelveOClockHaveRedEnds) {
  int red_ends = 0;
  for (double d = 0; d < 360; d += 0.25) {
    const bool red = is_red(along_ray(dial(), dial_centre, d, mark_outer_radius - 1.5).colour);
    const bool red_before = is_red(along_ray(dial(), dial_centre, d - 0.25, mark_outer_radius - 1.5).colour);
    red_ends += red && !red_before;
  }
  EXPECT_EQ(red_ends, 2) << "red runs round the circle just inside the marks' outer ends";
}

TEST(OmbriskDial, GreenArcRunsFromTheLongMarkBetweenTwoAndFourToTwelveOClock) {
  const double start = direction_of(scale_points[green_arc_start_point]);
  const double end = direction_of(scale_points[green_arc_end_point]) + 360.0;
  for (double d = start + 1; d <= end - 1; d += 1) {
    for (double r : {green_arc_inner_radius + 1, (green_arc_inner_radius + green_arc_outer_radius) / 2,
                     green_arc_outer_radius - 1}) {
      const auto s = along_ray(dial(), dial_centre, d, r);
      EXPECT_TRUE(is_green(s.colour)) << d << " degrees, radius " << r << ": " << s.colour;
    }
    EXPECT_FALSE(is_green(along_ray(dial(), dial_centre, d, green_arc_inner_radius - 2).colour)) << d << " degrees";
  }
  for (double d : {start - 2, start - 20, end + 2 - 360, 90.0, 180.0})
    EXPECT_FALSE(is_green(along_ray(dial(), dial_centre, d, 120).colour)) << d << " degrees, outside the arc";
}

TEST(OmbriskDial, HubLegendScrewsAndGround) {
  const bench::Rgb hub = dial().at(dial_centre.x, dial_centre.y);
  EXPECT_LE(std::max({hub.r, hub.g, hub.b}) - std::min({hub.r, hub.g, hub.b}), 12) << "hub is grey: " << hub;
  EXPECT_GE(brightness(hub), 110) << "hub";
  // The legend: white text above the hub (EXH) and below it (TEMP).
  auto white_in_band = [](int top, int bottom) {
    int white = 0;
    for (int y = top; y <= bottom; ++y)
      for (int x = dial_centre.x - 25; x <= dial_centre.x + 25; ++x) white += is_white(dial().at(x, y));
    return white;
  };
  EXPECT_GE(white_in_band(dial_centre.y - 40, dial_centre.y - 20), 60) << "EXH above the hub";
  EXPECT_GE(white_in_band(dial_centre.y + 20, dial_centre.y + 40), 60) << "TEMP below the hub";

  for (art::PixelPoint screw : screw_centres)
    EXPECT_GE(art_pixels::bright_pixels_within(dial(), screw, screw_radius, 100), 150)
        << "lit pixels of the screw head at (" << screw.x << ", " << screw.y << ")";
  // Upper left and lower right corners hold no screw.
  for (art::PixelPoint p : {art::PixelPoint{0, 0}, {254, 0}, {0, 254}, {254, 254}, {22, 22}, {232, 232}})
    EXPECT_EQ(dial().at(p.x, p.y), black) << "ground pixel (" << p.x << ", " << p.y << ")";

  int black_on_face = 0;
  for (int y = 0; y < dial_size; ++y)
    for (int x = 0; x < dial_size; ++x)
      if (art::distance_between(dial_centre, {x, y}) < face_radius && dial().at(x, y) == black) ++black_on_face;
  EXPECT_EQ(black_on_face, 0) << "pure black (transparent) pixels on the face";
}

TEST(OmbriskNeedle, WhiteAlongTheMiddleRowToTheTipWithANotchedLeftEnd) {
  const bench::DibImage needle = art_pixels::read_art("gauges/ombrisk/art/itt_needle.bmp");
  constexpr bench::Rgb white{255, 255, 255};
  const int axis = needle_pivot.y;
  EXPECT_EQ(needle.at(needle_tip.x, needle_tip.y), white) << "tip pixel";
  EXPECT_EQ(needle_tip.y, axis);
  EXPECT_TRUE(is_dark(needle.at(needle_tip.x, axis - 1))) << "above the tip";
  EXPECT_TRUE(is_dark(needle.at(needle_tip.x, axis + 1))) << "below the tip";
  for (int x = static_cast<int>(needle_notch_depth) + 1; x <= needle_tip.x; ++x)
    EXPECT_TRUE(is_white(needle.at(x, axis))) << "middle row, column " << x << ": " << needle.at(x, axis);
  // Mirror image about the middle row.
  for (int y = 0; y < axis; ++y)
    for (int x = 0; x < needle_width; ++x)
      EXPECT_NEAR(brightness(needle.at(x, y)), brightness(needle.at(x, 2 * axis - y)), 40)
          << "pixels (" << x << ", " << y << ") and (" << x << ", " << 2 * axis - y << ")";
  // The notch: the left end is cut in at the middle row, whole above and below it.
  EXPECT_TRUE(is_dark(needle.at(needle_pivot.x, axis))) << "notch at the pivot pixel";
  EXPECT_TRUE(is_white(needle.at(0, axis - 3)));
  EXPECT_TRUE(is_white(needle.at(0, axis + 3)));
  for (art::PixelPoint p : {art::PixelPoint{0, 0}, {94, 0}, {0, 10}, {94, 10}, {60, 1}, {60, 9}})
    EXPECT_EQ(needle.at(p.x, p.y), black) << "ground pixel (" << p.x << ", " << p.y << ")";
}

}  // namespace
