#pragma once
// Reduction of a true-colour picture to 256 palette colours: the exact colours take the first
// palette entries and every pixel of exactly such a colour keeps it; the other colours are
// split into boxes by variance (a median cut that splits where the squared error is least)
// and each pixel takes the nearest palette colour. An exclusive colour (the key colour, which
// the host leaves transparent) is held by the pixels of exactly that colour and taken by no
// other. Deterministic: the result depends only on the pixels and the colours given.
#include <array>
#include <cstdint>
#include <vector>

#include "bench/file/dib_image.h"

namespace bench {

struct IndexedImage {
  int width = 0;
  int height = 0;
  std::array<Rgb, 256> palette{};  // unused entries are (0, 0, 0)
  size_t used = 0;                 // the entries the reduction gave a colour
  std::vector<uint8_t> indices;    // width * height, top row first
};

// `pixels` holds width * height colours, top row first; `exclusive_colours` are among
// `exact_colours`. Throws BenchError if there are more than 256 distinct exact colours or the
// pixel count does not match.
IndexedImage reduce_to_palette(int width, int height, const std::vector<Rgb>& pixels,
                               const std::vector<Rgb>& exact_colours, const std::vector<Rgb>& exclusive_colours = {});

}  // namespace bench
