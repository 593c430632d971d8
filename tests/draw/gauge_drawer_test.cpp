// Making a drawer: from a module file, its element records and the gauge's name, as a bench that
// runs the module elsewhere does; and a root position that would put the gauge beyond any canvas
// is refused with a message, not added up past the integer range.
#include <gtest/gtest.h>

#include <climits>

#include "bench/sys/bench_error.h"

#include "tests/draw/drawn_gauge.h"

namespace {

TEST(GaugeDrawer, MadeFromTheFileTheElementsAndTheNameItDrawsLikeTheSessionsDrawer) {
  DrawnGauge g("Dravel");
  const bench::GaugeDrawer from_parts(g.session.file(), g.session.elements(), g.session.gauge_name());
  EXPECT_EQ(from_parts.width(), g.drawer.width());
  EXPECT_EQ(from_parts.height(), g.drawer.height());
  EXPECT_EQ(from_parts.gauge_name(), "SDK.FUEL");
  const Picture expected = g.draw({{138, 6100}});
  from_parts.draw(g.canvas.context(), g.session.values(), {});
  EXPECT_EQ(first_difference(picture_of(g.canvas), expected), "");
}

TEST(GaugeDrawer, ARootPositionBeyondAnyCanvasIsRefused) {
  DrawnGauge g("Dravel");
  ElementHeader* root = g.session.elements().front().element;
  const ElementPoint built = root->position;
  const struct {
    int32_t x, y;
    bool accepted;
  } cases[] = {
      {0, 0, true},   {9, 0, true},          {INT32_MAX, 0, false}, {0, INT32_MAX, false}, {INT32_MAX - 100, 0, false},
      {-1, 0, false}, {0, INT32_MIN, false}, {20000, 5, false}};
  for (const auto& c : cases) {
    root->position = {c.x, c.y};
    bool accepted = true;
    try {
      const bench::GaugeDrawer drawer(g.session.file(), g.session.elements(), g.session.gauge_name());
    } catch (const bench::BenchError& e) {
      accepted = false;
      EXPECT_NE(std::string(e.what()).find("position"), std::string::npos) << e.what();
    }
    EXPECT_EQ(accepted, c.accepted) << "root position (" << c.x << ", " << c.y << ")";
  }
  root->position = built;
}

}  // namespace
