// Needles as drawn: at every dial point's value the tip lies on the ray from the pivot toward
// that point, between points the direction is interpolated in angle, and values beyond the
// table draw exactly like its ends.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "panel/needle_element.h"

#include "tests/draw/drawn_gauge.h"

namespace {

struct NeedleCase {
  const char* module;
  const char* named_cell;  // set before each step, or null
  int32_t cell_value;
  const char* label;
};

std::ostream& operator<<(std::ostream& out, const NeedleCase& c) { return out << c.label; }

struct Tip {
  double x, y;  // pixel centre, canvas space
  bool found;
};

class NeedleDrawing : public testing::TestWithParam<NeedleCase> {
 protected:
  void SetUp() override {
    gauge = std::make_unique<DrawnGauge>(GetParam().module);
    needles = gauge->of_kind(element_needle);
    ASSERT_FALSE(needles.empty());
  }

  // One step at the value; the needle that the update leaves drawn, and a picture of the needles
  // alone (everything else left undrawn, so the dial's marks cannot hide the tip).
  const NeedleElement* step(double value, Picture* needles_alone, Picture* whole = nullptr) {
    if (GetParam().named_cell) gauge->session.host().set_named(GetParam().named_cell, GetParam().cell_value);
    const int32_t token = reinterpret_cast<NeedleElement*>(needles[0]->element)->variable.token;
    gauge->session.variables = {{token, value}};
    gauge->session.step();
    if (whole) *whole = gauge->draw_again();
    *needles_alone = gauge->draw_again(false, [](const bench::ElementNode& n) { return !is_kind(n, element_needle); });
    const NeedleElement* drawn = nullptr;
    for (const bench::ElementNode* n : needles)
      if (!(n->element->image_flags & image_hidden)) {
        EXPECT_EQ(drawn, nullptr) << "more than one needle is drawn after the update";
        drawn = reinterpret_cast<const NeedleElement*>(n->element);
      }
    EXPECT_NE(drawn, nullptr) << "no needle is drawn after the update";
    return drawn;
  }

  double pivot_x(const NeedleElement& n) const { return gauge->root().position.x + n.head.position.x + 0.5; }
  double pivot_y(const NeedleElement& n) const { return gauge->root().position.y + n.head.position.y + 0.5; }

  // The needle pixel farthest from the pivot: a pixel that differs clearly from the panel.
  Tip tip(const Picture& p, const NeedleElement& n) const {
    Tip best{0, 0, false};
    double best_distance = -1;
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) {
        if (colour_distance(p.at(x, y), panel_pixel()) < 60) continue;
        const double d = std::hypot(x + 0.5 - pivot_x(n), y + 0.5 - pivot_y(n));
        if (d > best_distance) {
          best_distance = d;
          best = {x + 0.5, y + 0.5, true};
        }
      }
    return best;
  }

  // The needle's length in its bitmap: from its pivot pixel to its farthest non-black pixel.
  double needle_length(const NeedleElement& n) const {
    const bench::DibImage& image = gauge->drawer.bitmaps().image(n.head.bitmap_id);
    double longest = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (!(image.at(x, y) == bench::Rgb{0, 0, 0}))
          longest = std::max(longest, std::hypot(x - n.head.second_point.x, y - n.head.second_point.y));
    return longest;
  }

  // Checks that the tip lies within 2 pixels of the ray from the pivot in `direction` (radians,
  // clockwise from +x on the screen), ahead of the pivot, a needle's length out.
  void expect_tip_on_ray(const Picture& p, const NeedleElement& n, double direction, const std::string& what) {
    const Tip t = tip(p, n);
    ASSERT_TRUE(t.found) << what << ": no needle pixel in the picture";
    const double dx = t.x - pivot_x(n), dy = t.y - pivot_y(n);
    const double along = dx * std::cos(direction) + dy * std::sin(direction);
    const double across = -dx * std::sin(direction) + dy * std::cos(direction);
    EXPECT_LE(std::abs(across), 2.0) << what << ": tip at (" << t.x << ", " << t.y << ") is " << across
                                     << " px off the ray at " << direction * 180 / std::numbers::pi << " degrees";
    EXPECT_NEAR(along, needle_length(n), 2.0)
        << what << ": tip at (" << t.x << ", " << t.y << ") stands " << along << " px along the ray";
  }

  static double direction_to(const NeedleElement& n, const DialPoint& p) {
    return std::atan2(p.y - n.head.position.y, p.x - n.head.position.x);
  }

  std::unique_ptr<DrawnGauge> gauge;
  std::vector<const bench::ElementNode*> needles;
};

TEST_P(NeedleDrawing, AtEachDialPointsValueTheTipLiesOnTheRayTowardThePoint) {
  Picture p;
  const NeedleElement* first = step(0, &p);
  ASSERT_NE(first, nullptr);
  for (uint32_t i = 0; i < first->dial_count; ++i) {
    const DialPoint point = first->dial_table[i];
    const NeedleElement* n = step(point.value, &p);
    ASSERT_NE(n, nullptr);
    expect_tip_on_ray(p, *n, direction_to(*n, n->dial_table[i]),
                      "value " + std::to_string(point.value) + " (point " + std::to_string(i + 1) + ")");
  }
}

TEST_P(NeedleDrawing, HalfwayBetweenTwoPointsTheNeedleTakesHalfTheClockwiseTurnBetweenThem) {
  Picture p;
  const NeedleElement* first = step(0, &p);
  ASSERT_NE(first, nullptr);
  for (uint32_t i = 0; i + 1 < first->dial_count; ++i) {
    const DialPoint lo = first->dial_table[i], hi = first->dial_table[i + 1];
    const NeedleElement* n = step((lo.value + hi.value) / 2, &p);
    ASSERT_NE(n, nullptr);
    double turn = direction_to(*n, hi) - direction_to(*n, lo);
    while (turn < 0) turn += 2 * std::numbers::pi;  // rising values turn the needle clockwise
    expect_tip_on_ray(p, *n, direction_to(*n, lo) + turn / 2,
                      "value " + std::to_string((lo.value + hi.value) / 2) + " between points " +
                          std::to_string(i + 1) + " and " + std::to_string(i + 2));
  }
}

TEST_P(NeedleDrawing, ValuesBeyondTheTableDrawExactlyLikeItsEnds) {
  Picture ignored, at_first, at_last;
  const NeedleElement* n = step(0, &ignored);
  ASSERT_NE(n, nullptr);
  const double first = n->dial_table[0].value;
  const double last = n->dial_table[n->dial_count - 1].value;
  step(first, &ignored, &at_first);
  step(last, &ignored, &at_last);
  struct Beyond {
    double value;
    const Picture& like;
    const char* end;
  };
  const Beyond cases[] = {
      {last + 1, at_last, "last"},
      {last * 3, at_last, "last"},
      {std::numeric_limits<double>::infinity(), at_last, "last"},
      {first - 1, at_first, "first"},
      {first - 1e6, at_first, "first"},
      {-std::numeric_limits<double>::infinity(), at_first, "first"},
      {std::numeric_limits<double>::quiet_NaN(), at_first, "first"},
  };
  for (const Beyond& c : cases) {
    Picture whole;
    step(c.value, &ignored, &whole);
    EXPECT_EQ(first_difference(whole, c.like), "")
        << "value " << c.value << " should draw like the " << c.end << " point";
  }
}

std::vector<NeedleCase> needle_cases() {
  return {{"Dravel", nullptr, 0, "Dravel"},
          {"Ombrisk", "itt2_on", 0, "Ombrisk_cell0_needleA"},
          {"Ombrisk", "itt2_on", 1, "Ombrisk_cell1_needleB"}};
}

INSTANTIATE_TEST_SUITE_P(Gauges, NeedleDrawing, testing::ValuesIn(needle_cases()),
                         [](const testing::TestParamInfo<NeedleCase>& info) { return std::string(info.param.label); });

}  // namespace
