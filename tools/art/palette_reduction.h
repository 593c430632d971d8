#pragma once
// Reduction of a true-colour picture to 256 palette colours: the exact colours take the first
// palette entries and every pixel of exactly such a colour keeps it; the other colours are
// split into boxes by variance (a median cut that splits where the squared error is least)
// and each pixel takes the nearest palette colour. Deterministic: the result depends only on
// the pixels and the exact colours.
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
