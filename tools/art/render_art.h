#pragma once
// Turning the list of bitmaps into the bytes of their files.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/art/art_bitmap.h"

namespace art {

struct ArtFile {
  std::string file;  // relative to the repository root
  std::vector<uint8_t> bytes;
};

// Draws one bitmap on an ARGB32 surface and lays it over its ground (the first exact colour, or
// black if it names none): width * height colours, top row first.
std::vector<Colour> draw_over_ground(const ArtBitmap& bitmap);

// That picture reduced to 256 colours and encoded as a .bmp file.
std::vector<uint8_t> render_bitmap(const ArtBitmap& bitmap);

// Every bitmap of the list; a copy_of entry takes the bytes of the entry it names. Throws
// std::runtime_error for a repeated file name, a missing drawing, or a copy of an unknown file.
std::vector<ArtFile> render_all(const std::vector<ArtBitmap>& bitmaps);

}  // namespace art
