#pragma once
// The re-skins the tests make of each shipped module through the Windows resource-update API:
// every bitmap replaced with its own bytes, and each gauge's face replaced with a different
// picture of the same size, the face turned upside down (same header and palette, rows in
// reverse order).
#include <algorithm>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "tests/support/published_bitmaps.h"
#include "tests/support/published_gauges.h"

namespace reskin {

struct Case {
  std::string module;  // Dravel, Kestrune or Ombrisk
  uint32_t bitmap = 0;
  uint32_t language = 0;
  bool upside_down = false;  // the bitmap's own bytes when false
  // For test names: Dravel_4096_own_bytes, Dravel_4096_upside_down.
  std::string name() const {
    return module + "_" + std::to_string(bitmap) + (upside_down ? "_upside_down" : "_own_bytes");
  }
  friend void PrintTo(const Case& c, std::ostream* out) { *out << c.name(); }
};

// Every bitmap of each module with its own bytes, then each gauge's face upside down. The faces
// are the background static's bitmap, and for Ombrisk also its copy, which the two icons (the
// unlit and the lit variant, one of which lies over the background in every lighting state) name.
inline std::vector<Case> all_cases() {
  const auto is_face = [](const published::Bitmap& b) {
    for (const std::string& element : b.named_by)
      if (element == "background" || element.starts_with("icon")) return true;
    return false;
  };
  std::vector<Case> cases;
  for (const published::Gauge& g : published::gauges) {
    for (const published::Bitmap& b : published::bitmaps_of(g.module))
      cases.push_back({g.module, b.id, g.resource_language, false});
    for (const published::Bitmap& b : published::bitmaps_of(g.module))
      if (is_face(b)) cases.push_back({g.module, b.id, g.resource_language, true});
  }
  return cases;
}

// The bytes a case writes for the bitmap whose resource holds `dib`.
inline std::vector<uint8_t> replacement(const Case& c, std::span<const uint8_t> dib) {
  std::vector<uint8_t> bytes(dib.begin(), dib.end());
  if (!c.upside_down) return bytes;
  const auto word = [&](size_t at) {
    return uint32_t{dib[at]} | dib[at + 1] << 8 | dib[at + 2] << 16 | uint32_t{dib[at + 3]} << 24;
  };
  const uint32_t header = word(0), width = word(4), height = word(8), colours = word(32) ? word(32) : 256;
  const size_t stride = (width + 3) / 4 * 4, pixels = header + 4 * size_t{colours};
  for (uint32_t row = 0; row < height; ++row)
    std::copy_n(dib.begin() + pixels + stride * (height - 1 - row), stride, bytes.begin() + pixels + stride * row);
  return bytes;
}

}  // namespace reskin
