// Module Dravel's committed bitmaps, read back from their pixels: the numbered marks end where
// the dial points lie, the short marks split each segment evenly in angle, the needle's axis,
// base and tip, and the grounds that the host treats as transparent.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/art/art_pixels.h"
#include "tools/art/dravel_geometry.h"

namespace {

using namespace art::dravel;
using art_pixels::along_ray;
using art_pixels::brightness;
using art_pixels::is_dark;
using art_pixels::is_white;

constexpr bench::Rgb black{0, 0, 0};

// Read on first use and then shared by the tests. A file that cannot be read therefore fails the
// tests that use it rather than stopping the program at startup.
const bench::DibImage& dial() {
  static const bench::DibImage image = art_pixels::read_art("gauges/dravel/art/fuel_flow_dial.bmp");
  return image;
}

const bench::DibImage& needle() {
  static const bench::DibImage image = art_pixels::read_art("gauges/dravel/art/fuel_flow_needle.bmp");
  return image;
}

TEST(DravelDial, EachDialPointLiesAtTheOuterEndOfItsNumberedMark) {
  for (const NumberedMark& mark : numbered_marks) {
    SCOPED_TRACE(std::string("mark ") + mark.label);
    // Direction and reach are computed from the dial point itself, so the samples below follow the
    // same line from the centre on which the needle must lie.
    const double direction = art::direction_degrees(dial_centre, mark.dial_point);
    const double reach = art::distance_between(dial_centre, mark.dial_point);
    EXPECT_GE(reach, 107.0);
    EXPECT_LE(reach, 116.0);
    // White all along the mark, out to just inside the point.
    for (double r = numbered_mark_inner_radius + 2; r <= reach - 1.5; r += 0.5) {
      const auto s = along_ray(dial(), dial_centre, direction, r);
      EXPECT_TRUE(is_white(s.colour)) << "radius " << r << " pixel (" << s.pixel.x << ", " << s.pixel.y << ") is "
                                      << s.colour << ", expected the white mark";
    }
    const bench::Rgb at_point = dial().at(mark.dial_point.x, mark.dial_point.y);
    // The point sits on the mark's end, where the stroke may blend into the face, so half
    // brightness is enough here instead of full white.
    EXPECT_GE(brightness(at_point), 128) << "the dial point's own pixel is " << at_point;
    // Bare face from just past the point to the bezel.
    for (double r = reach + 2; r <= face_radius - 3; r += 0.5) {
      const auto s = along_ray(dial(), dial_centre, direction, r);
      EXPECT_TRUE(is_dark(s.colour)) << "radius " << r << " pixel (" << s.pixel.x << ", " << s.pixel.y << ") is "
                                     << s.colour << ", expected the bare face past the mark";
    }
  }
}

// The centres of the white runs met going once round the circle of this radius.
std::vector<double> mark_directions_at(double radius) {
  // Samples are 0.05 degrees apart, about 7200 for the circle. Brightness is interpolated between
  // pixels, so run edges do not jump from one whole pixel to the next.
  constexpr double step = 0.05;
  std::vector<bool> bright;
  for (double d = 0; d < 360; d += step)
    bright.push_back(art_pixels::brightness_between(dial(), art::point_toward(dial_centre, d, radius)) >= 128);
  // Without this shift, a mark lying across direction 0 would be split into two runs and counted
  // twice.
  size_t start = 0;
  while (start < bright.size() && bright[start]) ++start;  // begin outside a run
  std::vector<double> centres;
  // `k` counts the samples consumed and `i` is the wrapped position, so the walk covers exactly
  // one lap from `start`.
  for (size_t k = 0; k < bright.size();) {
    const size_t i = (start + k) % bright.size();
    if (!bright[i]) {
      ++k;
      continue;
    }
    size_t length = 0;
    while (k < bright.size() && bright[(start + k) % bright.size()]) ++k, ++length;
    // The middle of a run is its first sample plus half of length - 1: five samples from 100
    // centre on 102, which is 5.1 degrees. The remainder brings a run that passes 360 back to the
    // start of the circle.
    centres.push_back(std::fmod((static_cast<double>(i) + (length - 1) / 2.0) * step, 360.0));
  }
  return centres;
}

// Adding 720 keeps the remainder from going negative: from 350 to 10 gives -340 + 720 = 380, so 20
// degrees.
double clockwise_from(double from, double to) { return std::fmod(to - from + 720.0, 360.0); }

TEST(DravelDial, ShortMarksSplitEachSegmentEvenlyInAngle) {
  // A circle halfway along the short marks. The numbered marks cross it as well, which is why the
  // count below adds both kinds.
  const double between_marks_radius = (short_mark_inner_radius + short_mark_outer_radius) / 2;
  // Within the scale, from a little before 0 round to a little past 10 (the unit legend lies
  // below it).
  const double first = art::direction_degrees(dial_centre, numbered_marks[0].dial_point);
  // The window opens 3 degrees before the first mark and closes 3 degrees after the last, so that
  // small errors in a measured centre do not drop an end mark.
  const double last = art::direction_degrees(dial_centre, std::rbegin(numbered_marks)->dial_point);
  std::vector<double> found;
  for (double d : mark_directions_at(between_marks_radius))
    if (clockwise_from(first - 3, d) <= clockwise_from(first - 3, last + 3)) found.push_back(d);
  // Fatal, because a missing or extra mark would make the comparison by segment below meaningless.
  ASSERT_EQ(found.size(), std::size(numbered_marks) + std::size(short_mark_values))
      << "marks crossing the circle of radius " << between_marks_radius;

  for (size_t segment = 0; segment + 1 < std::size(numbered_marks); ++segment) {
    const double from = art::direction_degrees(dial_centre, numbered_marks[segment].dial_point);
    const double to = art::direction_degrees(dial_centre, numbered_marks[segment + 1].dial_point);
    const double span = clockwise_from(from, to);
    std::vector<double> inside;  // clockwise offsets from `from`, excluding both ends
    for (double d : found) {
      const double offset = clockwise_from(from, d);
      // The margin drops the two numbered marks that bound the segment. One measured slightly
      // before `from` has an offset near 360 and is dropped by the upper limit.
      if (offset > 1.5 && offset < span - 1.5) inside.push_back(offset);
    }
    // `found` follows the circle from direction 0, so a segment that passes 0 yields its offsets
    // out of order.
    std::sort(inside.begin(), inside.end());
    SCOPED_TRACE("segment from " + std::string(numbered_marks[segment].label) + " to " +
                 numbered_marks[segment + 1].label + ", " + std::to_string(span) + " degrees");
    ASSERT_EQ(inside.size(), 4u) << "short marks between the numbered marks";
    for (size_t k = 0; k < inside.size(); ++k) {
      // Four marks make five equal parts: in a span of 50 degrees they are expected at 10, 20, 30
      // and 40.
      EXPECT_NEAR(inside[k], span * (k + 1) / 5, 0.6) << "short mark " << k + 1;
      // A short mark ends about 101 pixels out, short of the numbered marks.
      const double direction = from + inside[k];
      EXPECT_TRUE(is_white(along_ray(dial(), dial_centre, direction, short_mark_outer_radius - 2).colour));
      // The sample lies 2.5 pixels past the mark's outer end, so a short mark drawn as long as a
      // numbered one fails here.
      EXPECT_TRUE(is_dark(along_ray(dial(), dial_centre, direction, short_mark_outer_radius + 2.5).colour));
    }
  }
}

TEST(DravelDial, LabelsStandInsideTheirNumberedMarks) {
  for (const NumberedMark& mark : numbered_marks) {
    const double direction = art::direction_degrees(dial_centre, mark.dial_point);
    const art::PixelPoint at = art::pixel_toward(dial_centre, direction, label_radius);
    int white = 0;
    // A box of 17 by 17 pixels around the label's expected centre, 289 in all. Twenty white ones
    // show that something is drawn there, not that it is the right figure.
    for (int y = at.y - 8; y <= at.y + 8; ++y)
      for (int x = at.x - 8; x <= at.x + 8; ++x) white += is_white(dial().at(x, y));
    EXPECT_GE(white, 20) << "white pixels of label " << mark.label << " around (" << at.x << ", " << at.y << ")";
  }
}

TEST(DravelDial, GroundOutsideTheBezelIsBlackAndTheFaceNever) {
  for (art::PixelPoint p : {art::PixelPoint{0, 0}, {301, 0}, {0, 301}, {301, 301}, {40, 40}, {261, 40}, {150, 0}})
    EXPECT_EQ(dial().at(p.x, p.y), black) << "ground pixel (" << p.x << ", " << p.y << ")";
  for (art::PixelPoint screw : screw_centres)
    EXPECT_GE(art_pixels::bright_pixels_within(dial(), screw, screw_radius, 100), 150)
        << "lit pixels of the screw head at (" << screw.x << ", " << screw.y << ")";
  // Black is transparent where the host draws the background, so the face holds none.
  int black_on_face = 0;
  // The test stops 2 pixels inside the bezel's outer edge, leaving out the rim where the bezel
  // meets the black ground.
  for (int y = 0; y < dial_size; ++y)
    for (int x = 0; x < dial_size; ++x)
      if (art::distance_between(dial_centre, {x, y}) < bezel_outer_radius - 2 && dial().at(x, y) == black)
        ++black_on_face;
  EXPECT_EQ(black_on_face, 0) << "pure black pixels inside the bezel";
}

TEST(DravelNeedle, PointerRunsAlongThePivotRowToTheTipPixel) {
  EXPECT_EQ(needle().at(needle_tip.x, needle_tip.y), (bench::Rgb{255, 255, 255})) << "tip pixel";
  EXPECT_EQ(needle_pivot.y, needle_tip.y);
  // Per column: how many rows of white the pointer covers, and where their middle lies.
  double previous = needle_height;
  // `previous` starts at the full height of the bitmap, which no column can exceed, so the first
  // column passes the narrowing check. After that a column may be at most 0.05 rows wider than the
  // one before.
  for (int x = pointer_base_column; x <= needle_tip.x; ++x) {
    SCOPED_TRACE("column " + std::to_string(x));
    // Brightness serves as the covered share of a pixel. Shares of 0.5, 1 and 0.5 in rows 9, 10
    // and 11 give 2 rows covered and a moment of 20, so the middle is row 10.
    double covered = 0, moment = 0;
    for (int y = 0; y < needle_height; ++y) {
      const double share = brightness(needle().at(x, y)) / 255.0;
      // The disc colour (0, 8, 8) has brightness 5, a share of about 0.02, and would otherwise
      // pull on the measured middle.
      if (share < 0.1) continue;  // the disc and the ground
      covered += share;
      moment += share * y;
    }
    // Fatal, since the middle is a division by `covered`.
    ASSERT_GT(covered, 0.5);
    EXPECT_TRUE(is_white(needle().at(x, needle_pivot.y))) << "pivot row";
    EXPECT_NEAR(moment / covered, needle_pivot.y, 0.15) << "middle of the pointer";
    EXPECT_LE(covered, previous + 0.05) << "wider than the column before";
    previous = covered;
    if (x == pointer_base_column) {
      EXPECT_NEAR(covered, pointer_base_rows, 0.5) << "rows of the pointer's base";
    }
    if (x == needle_tip.x) {
      EXPECT_NEAR(covered, 1.0, 0.25) << "rows at the tip";
    }
  }
  EXPECT_LT(brightness(needle().at(pointer_base_column - 1, needle_pivot.y)), 64) << "the pointer starts at column 13";
}

TEST(DravelNeedle, DiscUnderTheBaseAndBlackGround) {
  // Nearly black but not pure black, so the disc stays distinct from the ground that the host
  // treats as transparent.
  constexpr bench::Rgb disc{0, 8, 8};
  EXPECT_EQ(needle().at(needle_pivot.x, needle_pivot.y), disc) << "pivot pixel";
  for (int y = 0; y < needle_height; ++y) {
    for (int x = 0; x < needle_width; ++x) {
      const double r = art::distance_between(needle_disc_centre, {x, y});
      const bool under_pointer = x >= pointer_base_column && std::abs(y - needle_pivot.y) <= pointer_base_rows / 2;
      // Stays 1.5 pixels inside the rim, where the colour may blend, and left of the pointer,
      // which is drawn over the disc.
      if (r <= needle_disc_radius - 1.5 && x < pointer_base_column) {
        EXPECT_EQ(needle().at(x, y), disc) << "disc pixel (" << x << ", " << y << ")";
      }
      // Ground is checked from one pixel outside the disc and more than 8 rows from the pivot row.
      // The rim and the band around the pointer are not judged here.
      if (r >= needle_disc_radius + 1 && !under_pointer && std::abs(y - needle_pivot.y) > 8) {
        EXPECT_EQ(needle().at(x, y), black) << "ground pixel (" << x << ", " << y << ")";
      }
    }
  }
}

TEST(DravelQuantityDial, EmptyMarkIsRedAndTheOthersWhite) {
  const bench::DibImage q = art_pixels::read_art("gauges/dravel/art/fuel_quantity_dial.bmp");
  for (const QuantityMark& mark : quantity_marks) {
    // The scale is linear in angle: zero gallons lies at the empty direction and each gallon adds
    // the same number of degrees.
    const double direction = quantity_empty_direction + mark.gallons * quantity_degrees_per_gallon;
    // The picture's middle lies between pixels 75 and 76.
    const art::PlanePoint p =
        art::point_toward(quantity_centre, direction, (quantity_long_mark_inner + quantity_mark_outer) / 2);
    // The sample is taken halfway between the inner end of a long mark and the outer end of the
    // marks, then rounded to the nearest pixel because the centre is not on one.
    const bench::Rgb c = q.at(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)));
    if (mark.gallons == 0)
      EXPECT_TRUE(art_pixels::is_red(c)) << "mark E is " << c;
    else
      EXPECT_TRUE(is_white(c)) << "mark " << mark.label << " is " << c;
  }
  for (art::PixelPoint p : {art::PixelPoint{0, 0}, {151, 0}, {0, 151}, {151, 151}})
    EXPECT_EQ(q.at(p.x, p.y), black) << "ground pixel (" << p.x << ", " << p.y << ")";
}

}  // namespace
