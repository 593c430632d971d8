// The needles' callback, called through the address the loaded module's needle records hold:
// values above 16,384 are held there and written back; everything else passes unchanged.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/ombrisk/ombrisk_fixture.h"
#include "tests/support/module_snapshot.h"
#include "tests/support/value_callback_cases.h"

namespace {

using IttNeedleClamp = OmbriskTest;

TEST_F(IttNeedleClamp, BothNeedlesNameTheSameCallback) {
  EXPECT_NE(chain->needle_a->callback, nullptr);
  EXPECT_EQ(chain->needle_a->callback, chain->needle_b->callback);
  EXPECT_EQ(chain->icon_a->callback, nullptr);
  EXPECT_EQ(chain->icon_b->callback, nullptr);
}

TEST_F(IttNeedleClamp, HoldsValuesAboveTheScaleAndPassesTheRestBitForBit) {
  const std::vector<ValueCase> cases = {
      {16384.0, 16384.0},  // the last dial value: nothing stored
      {std::nextafter(16384.0, infinity), 16384.0, 16384.0},
      {1e300, 16384.0, 16384.0},
      {infinity, 16384.0, 16384.0},
      {-200.0, -200.0},
      {-0.0, -0.0},
      {-infinity, -infinity},
      {quiet_nan, quiet_nan},
      {double_from_bits(0xFFF8000000000ABCull),
       double_from_bits(0xFFF8000000000ABCull)},  // a negative NaN with payload
  };
  for (NeedleElement* needle : {chain->needle_a, chain->needle_b})
    check_value_callback(*module,
                         needle == chain->needle_a ? "itt_needle_clamp (needle A)" : "itt_needle_clamp (needle B)",
                         needle->callback, &needle->variable, cases);
}

TEST_F(IttNeedleClamp, WritesTheHeldValueIntoTheNeedlesOwnRecordAndNothingElse) {
  host->install(0);
  for (NeedleElement* needle : {chain->needle_a, chain->needle_b}) {
    needle->variable.value = 20000.0;  // as the host samples variable 144
    const ModuleSnapshot before(*module);
    const double shown = needle->callback(&needle->variable);
    EXPECT_EQ(shown, 16384.0);
    EXPECT_EQ(needle->variable.value, 16384.0) << "the held value is written back into the record";
    // With value put back as the host wrote it, the module's data is as it was.
    needle->variable.value = 20000.0;
    EXPECT_EQ(ModuleSnapshot::difference(before, ModuleSnapshot(*module)), "");
    needle->variable.value = 0.0;
  }
}

}  // namespace
