// The needles' callback, called through the address the loaded module's needle records hold:
// values above 16,384 are held there and written back; everything else passes unchanged.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "tests/ombrisk/ombrisk_fixture.h"
#include "tests/support/module_snapshot.h"

namespace {

std::string bits(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g (0x%016llX)", v, static_cast<unsigned long long>(std::bit_cast<uint64_t>(v)));
  return text;
}

struct ClampCase {
  const char* what;
  double input;
  double result;
  bool stores;  // whether 16384.0 is written back into value
};

using IttNeedleClamp = OmbriskTest;

TEST_F(IttNeedleClamp, BothNeedlesNameTheSameCallback) {
  EXPECT_NE(chain->needle_a->callback, nullptr);
  EXPECT_EQ(chain->needle_a->callback, chain->needle_b->callback);
  EXPECT_EQ(chain->icon_a->callback, nullptr);
  EXPECT_EQ(chain->icon_b->callback, nullptr);
}

TEST_F(IttNeedleClamp, HoldsValuesAboveTheScaleAndPassesTheRestBitForBit) {
  const double inf = std::numeric_limits<double>::infinity();
  const ClampCase cases[] = {
      {"the last dial value", 16384.0, 16384.0, false},
      {"the next double above it", std::nextafter(16384.0, inf), 16384.0, true},
      {"1e300", 1e300, 16384.0, true},
      {"+infinity", inf, 16384.0, true},
      {"-200", -200.0, -200.0, false},
      {"-0", -0.0, -0.0, false},
      {"-infinity", -inf, -inf, false},
      {"a quiet NaN", std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(), false},
      {"a negative NaN with payload", std::bit_cast<double>(0xFFF8000000000ABCull),
       std::bit_cast<double>(0xFFF8000000000ABCull), false},
  };
  ValueCallback clamp = chain->needle_a->callback;
  ASSERT_NE(clamp, nullptr);
  for (const ClampCase& c : cases) {
    // A record with every host-owned field filled, to show the callback writes value alone.
    TokenVar variable{};
    variable.token = 144;
    variable.host_words[0] = 0xA1A2A3A4;
    variable.host_words[1] = 0xB1B2B3B4;
    std::memset(variable.host_tail, 0x5C, sizeof variable.host_tail);
    variable.value = c.input;
    TokenVar expected = variable;
    if (c.stores) expected.value = 16384.0;

    const double result = clamp(&variable);
    EXPECT_EQ(std::bit_cast<uint64_t>(result), std::bit_cast<uint64_t>(c.result))
        << c.what << ": returned " << bits(result) << ", expected " << bits(c.result);
    EXPECT_EQ(std::memcmp(&variable, &expected, sizeof variable), 0)
        << c.what << ": value afterwards " << bits(variable.value) << ", expected " << bits(expected.value)
        << (c.stores ? " (held and written back)" : " (nothing stored)");
  }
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
