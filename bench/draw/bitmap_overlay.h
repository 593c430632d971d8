#pragma once
// A bitmap with the points and boxes of the records that are measured in it marked over it, for
// an artist who draws a new face to them: each point a cross through the centre of its pixel,
// each box an outline along its pixels' edges, each with its label. Small bitmaps are enlarged
// (every pixel a square of the same colour) so that the marks and labels can be read.
#include <cstdint>
#include <string>
#include <vector>

#include "bench/file/picture.h"

namespace bench {

struct OverlayMark {
  std::string label;
  int x = 0, y = 0;
  int width = 0, height = 0;  // a box when either is set; a point otherwise
  bool hint = false;          // the bench's own drawing hint, not the records': drawn dashed
};

// The picture enlarged by `overlay_scale(picture)` with the marks over it, as PNG bytes.
std::vector<uint8_t> overlay_png(const Picture& picture, const std::vector<OverlayMark>& marks);

// The whole-number enlargement that brings the picture's longer side to 512 pixels or more.
int overlay_scale(const Picture& picture);

// The picture itself as PNG bytes: RGB when every pixel is opaque.
std::vector<uint8_t> picture_png(const Picture& picture);

}  // namespace bench
