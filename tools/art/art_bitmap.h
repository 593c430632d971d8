#pragma once
// One bitmap the art tool draws: its file, size, the header fields its module requires, the
// colours that must survive the reduction to 256 colours exactly, and the routine that draws it.
#include <cairo.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace art {

struct Colour {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Colour&, const Colour&) = default;
};

// The header fields that differ between modules; the rest are fixed (8 bits, 256 colours).
struct BitmapFields {
  bool image_size_is_pixel_array = true;  // false: the image-size field holds 0
  int32_t pixels_per_metre = 0;           // both resolution fields
  uint32_t important_colours = 0;
};

struct ArtBitmap {
  std::string file;  // relative to the repository root, e.g. "gauges/dravel/art/fuel_flow_dial.bmp"
  int width = 0;
  int height = 0;
  BitmapFields fields;
  std::vector<Colour> exact_colours;   // ground and key colours, kept exactly in the palette
  std::function<void(cairo_t*)> draw;  // draws onto a width x height ARGB32 surface
  std::string copy_of;                 // when set, this file is a byte-for-byte copy of that one and draw is unused
};

std::vector<ArtBitmap> dravel_art();
std::vector<ArtBitmap> ombrisk_art();
std::vector<ArtBitmap> kestrune_art();
// The example panel's window background.
std::vector<ArtBitmap> panel_art();

}  // namespace art
