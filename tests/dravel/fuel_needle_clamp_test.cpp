// The fuel-flow needle's clamp, called through the loaded module's needle record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "bench/file/element_tree.h"
#include "bench/host/host.h"
#include "panel/needle_element.h"
#include "tests/support/test_paths.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
const double nan_value = std::numeric_limits<double>::quiet_NaN();

struct ClampCase {
  const char* label;
  double sampled;
  double shown;
};

TEST(FuelNeedleClamp, HoldsTheValueWithinTheScaleAndLeavesTheSampleAlone) {
  bench::LoadedModule module(test_paths::module_path("Dravel"));
  bench::Host host(module);
  const auto elements = bench::walk_element_tree(module, host.gauge());
  ASSERT_EQ(elements.size(), 2u);
  auto* needle = reinterpret_cast<NeedleElement*>(elements[1].element);
  ASSERT_EQ(needle->head.kind, element_needle);
  ASSERT_NE(needle->callback, nullptr);

  const ClampCase cases[] = {
      {"the top of the scale", 10000.0, 10000.0},
      {"just above the top", std::nextafter(10000.0, inf), 10000.0},
      {"far above", 12000.0, 10000.0},
      {"1e300", 1e300, 10000.0},
      {"+inf", inf, 10000.0},
      {"the bottom of the scale", 0.0, 0.0},
      {"just below the bottom", -std::numeric_limits<double>::denorm_min(), 0.0},
      {"below", -250.0, 0.0},
      {"-inf", -inf, 0.0},
      {"NaN", nan_value, 0.0},
      {"2500, dial point 2", 2500.0, 2500.0},
      {"inside the scale", 7321.25, 7321.25},
  };
  for (const ClampCase& c : cases) {
    needle->variable.value = c.sampled;
    TokenVar before = needle->variable;
    const double shown = needle->callback(&needle->variable);
    EXPECT_EQ(shown, c.shown) << c.label << ": sampled " << c.sampled;
    EXPECT_EQ(std::memcmp(&before, &needle->variable, sizeof before), 0)
        << c.label << ": the callback must leave the TokenVar as the host wrote it";
  }

  // Negative zero passes both strict tests and comes back as itself.
  needle->variable.value = -0.0;
  const double shown = needle->callback(&needle->variable);
  EXPECT_EQ(shown, 0.0);
  EXPECT_TRUE(std::signbit(shown)) << "-0.0 should come back unchanged, sign included";
}

}  // namespace
