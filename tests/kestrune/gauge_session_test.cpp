// The gauge driven as the bench's host drives it: install, then a frame of sampling, value
// callbacks and readout text, for the values the display shows in flight.
#include "bench/host/gauge_session.h"

#include <gtest/gtest.h>

#include <string>

#include "panel/moving_element.h"
#include "panel/sprite_element.h"
#include "panel/string_element.h"

#include "tests/support/test_paths.h"

namespace {

using namespace std::string_literals;

TEST(KestruneSession, OneFrameShowsConditionedValuesAndReadoutText) {
  bench::GaugeSession session(test_paths::module_path("Kestrune"));
  EXPECT_EQ(session.gauge_name(), "v62_Kestrune");
  const auto& nodes = session.elements();
  // The casts below rely on the walk order and on there being five nodes, so a wrong count ends
  // the test first.
  ASSERT_EQ(nodes.size(), 5u);
  auto* ladder = reinterpret_cast<SpriteElement*>(nodes[1].element);
  auto* left = reinterpret_cast<StringElement*>(nodes[2].element);
  auto* right = reinterpret_cast<StringElement*>(nodes[3].element);
  auto* tape = reinterpret_cast<MovingElement*>(nodes[4].element);

  // Each pair is a token and the value the host samples for it.
  session.variables = {{78, 50.0}, {80, -15.0}, {61, 87.9}, {73, -12.3}, {83, 90.0}};
  const bench::SampledValues& shown = session.step();
  EXPECT_EQ(shown.shown(&ladder->y_variable), 43.0) << "pitch beyond the ladder is held at 43";
  EXPECT_EQ(shown.shown(&ladder->angle_variable), -15.0) << "bank has no callback: the sampled value stands";
  EXPECT_EQ(shown.shown(&tape->x_variable), 270.0);
  // The explicit length takes in the terminator: four characters and a NUL. 87.9 is cut to 87, not
  // rounded to 88, and padded on the left.
  EXPECT_EQ(std::string(left->text_buffer, 5), "  87\0"s);
  EXPECT_EQ(std::string(right->text_buffer, 6), "  -12\0"s);
  EXPECT_EQ(ladder->y_variable.value, 50.0) << "the sampled value stays as the host wrote it";

  // Both readouts now get values too wide for their fields and show the limits 9999 and -9999. The
  // pitch and bank tokens are left out, and nothing about the ladder is checked after this frame.
  session.variables = {{61, 123456.0}, {73, -123456.0}, {83, -1.0}};
  session.step();
  EXPECT_EQ(std::string(left->text_buffer, 5), "9999\0"s);
  EXPECT_EQ(std::string(right->text_buffer, 6), "-9999\0"s);
  EXPECT_EQ(session.values().shown(&tape->x_variable), 0.0);
}

}  // namespace
