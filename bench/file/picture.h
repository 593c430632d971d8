#pragma once
// A picture a panel builder hands the bench to put into a module: any PNG or Windows BMP, read
// into straight (not premultiplied) 8-bit RGBA pixels, top row first. BMPs of 1, 4, 8, 16, 24
// and 32 bits a pixel are read, bottom-up or top-down, uncompressed or with bit-field masks;
// PNGs through libpng, in every colour type and depth it reads. Sizes are checked before any
// pixel is decoded, against the same bound as the module's own bitmaps.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace bench {

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<Rgba> pixels;  // width * height, top row first
  std::string format;        // as messages name it: "PNG", "24-bit BMP"
  const Rgba& at(int x, int y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + x]; }
};

// The most bytes a picture file may have: far beyond any gauge bitmap's, even uncompressed.
inline constexpr uint64_t max_picture_file_size = uint64_t{64} << 20;

// A .bmp file (`with_file_header`) or a DIB as a bitmap resource holds it (a header, a palette
// if any, the pixels). Throws BenchError naming the field at fault.
Picture decode_bmp(std::span<const uint8_t> bytes, bool with_file_header);

// A PNG file's bytes; throws BenchError with libpng's reason. Native builds only.
Picture decode_png(std::span<const uint8_t> bytes);

// A picture file, PNG or BMP by its first bytes; only a regular file of at most
// max_picture_file_size is read. Throws BenchError naming the file. Native builds only.
Picture read_picture_file(const std::string& path);

}  // namespace bench
