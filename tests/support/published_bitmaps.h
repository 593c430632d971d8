#pragma once
// Every bitmap of the three modules as their published tables give it, written once for the
// suites that check the committed art files, the resources of the built modules and the
// elements that name them.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

namespace published {

struct Colour {
  uint8_t r, g, b;
};

struct Bitmap {
  const char* module;
  uint32_t id;
  const char* art;  // the committed file, in gauges/<module in lower case>/art/
  int32_t width, height;
  bool image_size_filled;  // the image-size field holds the pixel array's size; otherwise 0
  int32_t pixels_per_metre;
  uint32_t important_colours;
  Colour ground;                      // what fills the picture around what it shows
  std::vector<std::string> named_by;  // the elements (as published_gauges.h calls them) that name it
};

inline constexpr Colour black{0, 0, 0};

// One bitmap a line (kept so by clang-format).
// clang-format off
inline const std::vector<Bitmap> bitmaps = {
    {"Dravel", 4096, "fuel_flow_dial.bmp", 302, 302, true, 0, 0, black, {"background"}},
    {"Dravel", 4144, "fuel_quantity_dial.bmp", 152, 152, true, 0, 0, black, {}},
    {"Dravel", 8192, "fuel_flow_needle.bmp", 112, 25, true, 0, 0, black, {"needle"}},
    {"Kestrune", 4096, "display_bezel.bmp", 407, 461, false, 23621, 256, black, {"background"}},
    {"Kestrune", 8192, "pitch_ladder.bmp", 256, 256, false, 23621, 256, {8, 8, 8}, {"pitch ladder"}},
    {"Kestrune", 8195, "aircraft_reference.bmp", 256, 256, false, 23621, 256, {1, 1, 1}, {}},
    {"Kestrune", 12288, "bank_scale.bmp", 256, 256, true, 0, 256, {25, 21, 16}, {}},
    {"Kestrune", 12291, "aircraft_symbol.bmp", 245, 206, true, 0, 256, black, {}},
    {"Kestrune", 16384, "heading_tape.bmp", 651, 30, false, 23621, 256, black, {"heading tape"}},
    {"Kestrune", 16387, "heading_lubber.bmp", 200, 30, false, 23621, 256, {1, 1, 1}, {}},
    {"Ombrisk", 4096, "itt_dial.bmp", 255, 255, true, 2834, 256, black, {"background"}},
    {"Ombrisk", 8192, "itt_needle.bmp", 95, 11, true, 2834, 256, black, {"needle B", "needle A"}},
    {"Ombrisk", 12288, "itt_dial_copy.bmp", 255, 255, true, 2834, 256, black, {"icon B", "icon A"}},
};

// clang-format on

inline std::vector<Bitmap> bitmaps_of(const std::string& module) {
  std::vector<Bitmap> of;
  for (const Bitmap& b : bitmaps)
    if (module == b.module) of.push_back(b);
  return of;
}

// The committed file's path from the repository's root.
inline std::string art_file(const Bitmap& b) {
  std::string folder = b.module;
  std::transform(folder.begin(), folder.end(), folder.begin(), [](unsigned char c) { return std::tolower(c); });
  return "gauges/" + folder + "/art/" + b.art;
}

// The bytes of the pixel array: rows padded to four bytes.
inline uint32_t pixel_array_size(const Bitmap& b) {
  return (static_cast<uint32_t>(b.width) + 3) / 4 * 4 * static_cast<uint32_t>(b.height);
}

}  // namespace published
