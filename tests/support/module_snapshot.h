#pragma once
// A copy of a loaded module's writable data, to show that a call changed nothing in it.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench/host/loaded_module.h"

struct ModuleSnapshot {
  std::vector<std::vector<uint8_t>> ranges;

  explicit ModuleSnapshot(const bench::LoadedModule& module) {
    for (const auto& r : module.writable_ranges()) ranges.push_back(copy(r.begin, r.end));
  }

  // A byte-wise copy that AddressSanitizer leaves unchecked: the range spans the module's whole
  // data, including the poisoned gaps that instrumented builds put between its records.
  // (GCC and clang both accept the attribute with or without the sanitizer.)
  __attribute__((no_sanitize("address"))) static std::vector<uint8_t> copy(uintptr_t begin, uintptr_t end) {
    std::vector<uint8_t> bytes(end - begin);
    const volatile uint8_t* source = reinterpret_cast<const volatile uint8_t*>(begin);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = source[i];
    return bytes;
  }

  // The offset of the first byte that differs, or "" when the data is unchanged.
  static std::string difference(const ModuleSnapshot& before, const ModuleSnapshot& after) {
    if (before.ranges.size() != after.ranges.size()) return "the number of writable ranges changed";
    for (size_t r = 0; r < before.ranges.size(); ++r)
      for (size_t i = 0; i < before.ranges[r].size(); ++i)
        if (before.ranges[r][i] != after.ranges[r][i])
          return "byte " + std::to_string(i) + " of writable range " + std::to_string(r) + " changed";
    return "";
  }
};
