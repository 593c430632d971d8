#pragma once
// A panel window's background: a Windows .bmp file, 8-bit with a palette or 24-bit, uncompressed,
// rows stored bottom-up or top-down, as image editors and the host's panels have them.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace bench {

// The largest background read: a side of at most 16,384 pixels and 16 megapixels in all.
inline constexpr int max_window_bitmap_side = 16384;
inline constexpr uint64_t max_window_bitmap_pixels = uint64_t{1} << 24;

struct WindowBitmap {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0xFFRRGGBB, width * height, top row first
};

// Decodes the bytes of a .bmp file; throws BenchError naming what is wrong, or the kind of bitmap
// it is when it is not one of the two kinds read.
WindowBitmap decode_window_bitmap(std::span<const uint8_t> file);
// Reads a regular file of at most the size such a bitmap can have, and decodes it; messages
// name the path.
WindowBitmap read_window_bitmap(const std::string& path);

}  // namespace bench
