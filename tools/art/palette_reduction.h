#pragma once
// The art tool's reduction to 256 colours: the bench's (bench/file/palette_reduction.h), with
// the art's colours, its ground and key colours kept exactly.
#include <array>
#include <cstdint>
#include <vector>

#include "tools/art/art_bitmap.h"

namespace art {

struct IndexedImage {
  int width = 0;
  int height = 0;
  std::array<Colour, 256> palette{};  // unused entries are (0, 0, 0)
  std::vector<uint8_t> indices;       // width * height, top row first
};

// `pixels` holds width * height colours, top row first. Throws std::invalid_argument if there
// are more than 256 distinct exact colours or the pixel count does not match.
IndexedImage reduce_to_palette(int width, int height, const std::vector<Colour>& pixels,
                               const std::vector<Colour>& exact_colours);

}  // namespace art
