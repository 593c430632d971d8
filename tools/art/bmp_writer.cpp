/*
 * Builds the bytes of an 8-bit bitmap file in memory. The sizes are worked out first, because the
 * headers state the file size and pixel offset ahead of the data they describe. put16 and put32
 * append little-endian values, so the order of the calls is the layout of the file. The stated
 * offset counts on 256 palette entries in the image.
 */
#include "tools/art/bmp_writer.h"

namespace art {

namespace {

void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

}  // namespace

std::vector<uint8_t> encode_bmp(const IndexedImage& image, const BitmapFields& fields) {
  constexpr uint32_t file_header_size = 14, info_header_size = 40, palette_size = 256 * 4;
  // Rounds the width up to a multiple of 4: 5 gives 8 / 4 * 4 = 8, and 8 gives 11 / 4 * 4 = 8.
  const uint32_t row_size = (static_cast<uint32_t>(image.width) + 3) / 4 * 4;
  const uint32_t pixel_array_size = row_size * static_cast<uint32_t>(image.height);
  const uint32_t pixel_offset = file_header_size + info_header_size + palette_size;

  std::vector<uint8_t> out;
  out.reserve(pixel_offset + pixel_array_size);
  out.push_back('B');
  out.push_back('M');
  put32(out, pixel_offset + pixel_array_size);
  put16(out, 0);
  put16(out, 0);
  put32(out, pixel_offset);

  put32(out, info_header_size);
  put32(out, static_cast<uint32_t>(image.width));
  put32(out, static_cast<uint32_t>(image.height));  // positive: bottom-up rows
  put16(out, 1);                                    // planes
  put16(out, 8);                                    // bits per pixel
  put32(out, 0);                                    // uncompressed
  put32(out, fields.image_size_is_pixel_array ? pixel_array_size : 0);
  put32(out, static_cast<uint32_t>(fields.pixels_per_metre));
  put32(out, static_cast<uint32_t>(fields.pixels_per_metre));
  put32(out, 256);  // colours used
  put32(out, fields.important_colours);

  for (const Colour& c : image.palette) {
    out.push_back(c.b);
    out.push_back(c.g);
    out.push_back(c.r);
    out.push_back(0);
  }

  // The indices run from the top row down, so the last row is written first.
  for (int y = image.height - 1; y >= 0; --y) {
    const auto row = image.indices.begin() + static_cast<std::ptrdiff_t>(y) * image.width;
    out.insert(out.end(), row, row + image.width);
    // Adds 0 to 3 bytes: three for a width of 5, none for 8.
    out.insert(out.end(), row_size - static_cast<uint32_t>(image.width), 0);
  }
  return out;
}

}  // namespace art
