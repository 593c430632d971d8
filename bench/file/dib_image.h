#pragma once
// Decoding a bitmap resource (a device-independent bitmap without its file header: 40-byte
// header, palette, bottom-up rows) into top-down RGB pixels, with its header fields kept.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace bench {

struct DibHeader {
  uint32_t header_size = 0;
  int32_t width = 0;
  int32_t height = 0;  // positive: rows stored bottom-up
  uint16_t planes = 0;
  uint16_t bits_per_pixel = 0;
  uint32_t compression = 0;
  uint32_t image_size = 0;
  int32_t x_pixels_per_metre = 0;
  int32_t y_pixels_per_metre = 0;
  uint32_t colours_used = 0;
  uint32_t important_colours = 0;
};

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct DibImage {
  DibHeader header;
  std::vector<Rgb> palette;      // as stored (blue, green, red, 0 entries), converted to Rgb
  std::vector<uint8_t> indices;  // width * height palette indices, top row first
  int width() const { return header.width; }
  int height() const { return header.height; }
  uint8_t index_at(int x, int y) const { return indices[static_cast<size_t>(y) * header.width + x]; }
  Rgb at(int x, int y) const { return palette[index_at(x, y)]; }
};

// The most pixels the bench decodes in one bitmap (2048 x 2048, or any shape of that area): the
// largest gauge bitmap has under 200,000; a header may declare far more than its bytes hold.
inline constexpr uint64_t max_bitmap_pixels = uint64_t{1} << 22;
// The most pixels of all the bitmaps one gauge's elements name, together.
inline constexpr uint64_t max_gauge_pixels = uint64_t{1} << 24;

// Decodes an 8-bit, 256-colour uncompressed DIB; throws BenchError naming the bad field. A
// resource that holds a whole .bmp file (its 14-byte file header before the DIB) is told so,
// with the way to mend it.
DibImage decode_dib(std::span<const uint8_t> bytes);

// Whether the bytes are a whole .bmp file: "BM", then the file header, then a DIB header.
bool is_bmp_file(std::span<const uint8_t> bytes);

// Decodes a .bmp file (14-byte file header then the DIB); only a regular file of at most the
// size such a bitmap can have is read.
DibImage read_bmp_file(const std::string& path);

}  // namespace bench
