#pragma once
// The bench's night mode: every element that is not lit (image-flag bit 2 clear) is drawn with
// its colours scaled down by this factor; lit elements keep their day colours.
#include <cstdint>

namespace bench {

inline constexpr double night_dimming = 0.3;

inline uint8_t dim_channel(uint8_t c) { return static_cast<uint8_t>(c * night_dimming + 0.5); }

}  // namespace bench
