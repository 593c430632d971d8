#pragma once
// Doubles compared and printed by their bits, so that -0.0, NaN payloads and exact results show.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

inline uint64_t bits_of(double value) { return std::bit_cast<uint64_t>(value); }
inline double double_from_bits(uint64_t bits) { return std::bit_cast<double>(bits); }

inline std::string describe_double(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g (0x%016llx)", value, static_cast<unsigned long long>(bits_of(value)));
  return text;
}

inline constexpr double quiet_nan = std::numeric_limits<double>::quiet_NaN();
inline constexpr double infinity = std::numeric_limits<double>::infinity();
