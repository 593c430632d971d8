#pragma once
// A bitmap resource in the modules' format (40-byte header, 256-entry palette, bottom-up rows)
// filled with a pattern the tests can tell at every pixel, for the suites that put new bitmaps
// into a module.
#include <cstdint>
#include <vector>

namespace test_bitmaps {

// The palette index the pattern has at (x, y): never 0, whose colour is the key colour black.
inline uint8_t pattern_index(int x, int y) { return static_cast<uint8_t>((x + 3 * y) % 251 + 1); }
// The colour of palette index i, as red, green, blue.
struct Rgb {
  uint8_t r, g, b;
};
inline Rgb pattern_colour(int i) {
  return {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i / 2)};
}

// `width` x `height` pixels of the pattern; index 0 is black, (0, 0, 0).
inline std::vector<uint8_t> pattern_bitmap(int width, int height) {
  const size_t stride = (static_cast<size_t>(width) + 3) / 4 * 4;
  std::vector<uint8_t> dib(40 + 1024 + stride * static_cast<size_t>(height), 0);
  const auto put = [&](size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) dib[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put(0, 40, 4);
  put(4, static_cast<uint32_t>(width), 4);
  put(8, static_cast<uint32_t>(height), 4);
  put(12, 1, 2);
  put(14, 8, 2);
  put(20, static_cast<uint32_t>(stride * static_cast<size_t>(height)), 4);
  put(32, 256, 4);
  for (int i = 1; i < 256; ++i) {
    const Rgb c = pattern_colour(i);
    dib[40 + 4 * i] = c.b;
    dib[40 + 4 * i + 1] = c.g;
    dib[40 + 4 * i + 2] = c.r;
  }
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      dib[1064 + stride * static_cast<size_t>(height - 1 - y) + static_cast<size_t>(x)] = pattern_index(x, y);
  return dib;
}

}  // namespace test_bitmaps
