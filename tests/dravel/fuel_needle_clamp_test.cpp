// The fuel-flow needle's clamp, called through the loaded module's needle record: the value held
// within the scale, 0 for a value that is not a number, and the sampled value left in the record.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "panel/needle_element.h"

#include "bench/file/element_tree.h"
#include "bench/host/host.h"

#include "tests/support/test_paths.h"
#include "tests/support/value_callback_cases.h"

namespace {

TEST(FuelNeedleClamp, HoldsTheValueWithinTheScaleAndLeavesTheSampleAlone) {
  bench::LoadedModule module(test_paths::module_path("Dravel"));
  bench::Host host(module);
  const auto elements = bench::walk_element_tree(module, host.gauge());
  ASSERT_EQ(elements.size(), 2u);
  auto* needle = bench::element_as<NeedleElement>(elements[1].element);
  ASSERT_NE(needle, nullptr);
  check_value_callback(module, "fuel_needle_clamp", needle->callback, &needle->variable,
                       {
                           {10000.0, 10000.0},  // the top of the scale
                           {std::nextafter(10000.0, infinity), 10000.0},
                           {12000.0, 10000.0},
                           {1e300, 10000.0},
                           {infinity, 10000.0},
                           {0.0, 0.0},  // the bottom of the scale
                           {-std::numeric_limits<double>::denorm_min(), 0.0},
                           {-250.0, 0.0},
                           {-infinity, 0.0},
                           {quiet_nan, 0.0},
                           {2500.0, 2500.0},  // dial point 2
                           {7321.25, 7321.25},
                           {-0.0, -0.0},  // passes both strict tests and comes back as itself, sign included
                       });
}

}  // namespace
