#pragma once
// How a frame is drawn: what lies under the gauge, the bench's night mode, and the filter for
// turned bitmaps.
#include <cstdint>

namespace bench {

// The bench's own panel colour, under a gauge drawn alone.
inline constexpr uint8_t panel_red = 0x4A, panel_green = 0x4E, panel_blue = 0x52;

// What a gauge's transparent pixels show on its own picture: a plain colour (the bench's panel
// colour unless one is given), dimmed at night like the gauge; or nothing, so that the picture
// keeps its transparency and can be laid over a window's background as the host composes it.
struct Ground {
  bool transparent = false;
  uint8_t red = panel_red, green = panel_green, blue = panel_blue;
  friend bool operator==(const Ground&, const Ground&) = default;
};
inline constexpr Ground no_ground{.transparent = true, .red = 0, .green = 0, .blue = 0};

// How turned bitmaps (needles, the sprite) are sampled: bilinear, smooth; or nearest, the hard
// stepped edges of a host of the needle-gauge era.
enum class RotationFilter { bilinear, nearest };

struct DrawOptions {
  bool night = false;
  RotationFilter filter = RotationFilter::bilinear;
  Ground ground = {};
};

}  // namespace bench
