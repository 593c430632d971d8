#pragma once
// The one harness for a module's value callbacks, called as the host calls them: the sampled
// value written into the element's own TokenVar in the loaded module, its host-owned words
// filled (the host's to write, so a callback that read or wrote them would show), then the
// callback called with the TokenVar's address. Each case's result is compared bit for bit, the
// TokenVar afterwards must hold the sampled value (or the value the case says the callback
// stores) with every other byte as the host left it, and nothing else of the module's data may
// change. Doubles are described by describe_double (tests/support/double_bits.h).
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "panel/element_header.h"

#include "bench/host/loaded_module.h"

#include "tests/support/double_bits.h"
#include "tests/support/module_snapshot.h"

struct ValueCase {
  double sampled;
  double shown;
  std::optional<double> stored = std::nullopt;  // what the callback writes into value, if anything
};

inline void check_value_callback(const bench::LoadedModule& module, const std::string& name, ValueCallback callback,
                                 TokenVar* variable, const std::vector<ValueCase>& cases) {
  ASSERT_NE(callback, nullptr) << name << " is not in its slot";
  const TokenVar built = *variable;
  for (const ValueCase& c : cases) {
    const std::string call = name + "(" + describe_double(c.sampled) + ")";
    variable->host_words[0] = 0xA1A2A3A4;
    variable->host_words[1] = 0xB1B2B3B4;
    std::memset(variable->host_tail, 0x5C, sizeof variable->host_tail);
    variable->value = c.sampled;
    TokenVar expected = *variable;
    if (c.stored) expected.value = *c.stored;
    const TokenVar as_written = *variable;
    const ModuleSnapshot before(module);

    const double result = callback(variable);

    EXPECT_EQ(bits_of(result), bits_of(c.shown))
        << call << ": expected " << describe_double(c.shown) << ", got " << describe_double(result);
    EXPECT_EQ(std::memcmp(variable, &expected, sizeof expected), 0)
        << call << ": the TokenVar afterwards holds value " << describe_double(variable->value) << ", expected "
        << describe_double(expected.value) << (c.stored ? " (written back)" : " (as the host wrote it)")
        << ", and its other bytes as the host left them";
    *variable = as_written;  // with the TokenVar as before, the rest of the module's data must be too
    EXPECT_EQ(ModuleSnapshot::difference(before, ModuleSnapshot(module)), "") << call;
  }
  *variable = built;
}
