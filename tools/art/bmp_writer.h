#pragma once
// The .bmp file of an indexed picture: 14-byte file header, 40-byte BITMAPINFOHEADER, 256
// palette entries (blue, green, red, 0), then 8-bit rows bottom-up, each padded with zero bytes
// to a multiple of 4.
#include <cstdint>
#include <vector>

#include "tools/art/art_bitmap.h"
#include "tools/art/palette_reduction.h"

namespace art {

std::vector<uint8_t> encode_bmp(const IndexedImage& image, const BitmapFields& fields);

}  // namespace art
