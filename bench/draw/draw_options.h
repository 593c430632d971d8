#pragma once
// How a frame is drawn: the bench's night mode, and the filter for turned bitmaps.

namespace bench {

// How turned bitmaps (needles, the sprite) are sampled: bilinear, smooth; or nearest, the hard
// stepped edges of a host of the needle-gauge era.
enum class RotationFilter { bilinear, nearest };

struct DrawOptions {
  bool night = false;
  RotationFilter filter = RotationFilter::bilinear;
};

}  // namespace bench
