#pragma once
// A picture put into a module's bitmap format: 8 bits a pixel through a palette of 256 entries
// (blue, green, red, 0), rows bottom-up, no file header, with the header fields the replaced
// bitmap had (resolution, important colours, whether the image size is filled in). The key
// colour (0, 0, 0), which the host leaves transparent, is kept exact both ways: the picture's
// pixels of that colour and its transparent ones (alpha below one half) take it, and no other
// pixel does, however near black it is.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bench/file/dib_image.h"
#include "bench/file/picture.h"

namespace bench {

inline constexpr Rgb key_colour{0, 0, 0};

struct ConvertedBitmap {
  std::vector<uint8_t> dib;              // the resource's bytes
  size_t picture_colours = 0;            // distinct colours of the picture, the key counted once
  bool palette_kept = false;             // every colour was in the replaced bitmap's palette, which it keeps
  size_t transparent_pixels = 0;         // pixels of the key colour
  size_t partly_transparent_pixels = 0;  // alpha neither 0 nor 255: below one half transparent, else opaque
};

// `picture` as the bitmap that replaces `original`. When every colour of the picture is in the
// original's palette, that palette is kept and each pixel takes the first entry of its colour;
// otherwise the colours are reduced to a new palette (palette_reduction.h).
ConvertedBitmap convert_to_module_bitmap(const Picture& picture, const DibImage& original);

// The pixels of a module's bitmap as a picture, opaque, the key colour as (0, 0, 0).
Picture picture_of(const DibImage& image);

}  // namespace bench
