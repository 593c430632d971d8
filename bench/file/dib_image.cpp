/*
 * Turns an 8-bit palette bitmap, given as bytes or as a .bmp file, into a DibImage whose rows run
 * from the top down. decode_dib does the work in stages: header fields, then palette, then pixels,
 * with a length check before each stage reads, so that a short input ends in a message and not in
 * a read past its end. read_bmp_file checks the file header, drops it and hands the rest to
 * decode_dib. Refusals made here are thrown as BenchError, and no partly filled image is returned.
 */
#include "bench/file/dib_image.h"

#include <algorithm>

#include "bench/file/byte_reader.h"
#include "bench/sys/bench_error.h"
#include "bench/sys/bounded_file.h"

namespace bench {

namespace {

constexpr uint32_t info_header_size = 40;
constexpr uint32_t file_header_size = 14;
constexpr uint32_t palette_entries = 256;
constexpr int32_t largest_side = 1 << 15;  // far beyond any gauge bitmap; keeps sizes small

[[noreturn]] void bad(const std::string& what) { throw BenchError("bitmap: " + what); }

// A bitmap of another format than the module's (another depth, compression, header or row
// order) is refused with the way to put a picture into the module's.
const char* const way_in = " (gauge-bench reskin puts any PNG or BMP into a module in this format)";

void expect(bool ok, const char* field, uint64_t value, const char* wanted) {
  if (!ok) bad(std::string(field) + " is " + std::to_string(value) + ", expected " + wanted + way_in);
}

}  // namespace

bool is_bmp_file(std::span<const uint8_t> bytes) {
  // 14 + 12 = 26 bytes hold the file header and the shortest DIB header accepted below, so the
  // size field read at byte 14 is in range.
  if (bytes.size() < file_header_size + 12 || bytes[0] != 'B' || bytes[1] != 'M') return false;
  // A DIB header starts with its own size. Asking for a known size as well keeps other data that
  // happens to begin with "BM" from being taken for a file.
  const uint32_t header = read_u32(bytes, file_header_size);
  return header == 12 || header == 40 || header == 52 || header == 56 || header == 108 || header == 124;
}

DibImage decode_dib(std::span<const uint8_t> bytes) {
  // This comes first because "BM" would otherwise be read as part of the header size and reported
  // as a wrong size.
  if (is_bmp_file(bytes))
    throw BenchError(
        "it holds a whole .bmp file: its 14-byte file header (\"BM\") stands before the bitmap, which a bitmap "
        "resource holds alone; write the file's bytes from the 15th on, or put the picture in with gauge-bench reskin, "
        "which converts any PNG or BMP");
  if (bytes.size() < info_header_size)
    bad("truncated header: " + std::to_string(bytes.size()) + " bytes, the header needs 40");

  DibImage image;
  DibHeader& h = image.header;
  h.header_size = read_u32(bytes, 0);
  h.width = static_cast<int32_t>(read_u32(bytes, 4));
  // The stored bits are taken as signed, so a top-down bitmap shows up as a negative height and is
  // refused below.
  h.height = static_cast<int32_t>(read_u32(bytes, 8));
  h.planes = read_u16(bytes, 12);
  h.bits_per_pixel = read_u16(bytes, 14);
  h.compression = read_u32(bytes, 16);
  h.image_size = read_u32(bytes, 20);
  h.x_pixels_per_metre = static_cast<int32_t>(read_u32(bytes, 24));
  h.y_pixels_per_metre = static_cast<int32_t>(read_u32(bytes, 28));
  h.colours_used = read_u32(bytes, 32);
  h.important_colours = read_u32(bytes, 36);

  expect(h.header_size == info_header_size, "header size", h.header_size, "40");
  // The sign has to be settled before the casts to unsigned types further down, where a negative
  // side would turn into a huge one.
  if (h.width <= 0 || h.width > largest_side)
    bad("width is " + std::to_string(h.width) + ", expected 1 to " + std::to_string(largest_side));
  if (h.height <= 0 || h.height > largest_side)
    bad("height is " + std::to_string(h.height) + ", expected 1 to " + std::to_string(largest_side) +
        " (rows stored bottom-up)" + way_in);
  // The product is formed in 64 bits. 32768 x 128 is exactly 4194304 and passes; 32768 x 129 is
  // refused.
  if (uint64_t{static_cast<uint32_t>(h.width)} * static_cast<uint32_t>(h.height) > max_bitmap_pixels)
    bad(std::to_string(h.width) + " x " + std::to_string(h.height) + " pixels are more than the " +
        std::to_string(max_bitmap_pixels) + " the bench decodes in one bitmap");
  expect(h.planes == 1, "planes", h.planes, "1");
  expect(h.bits_per_pixel == 8, "bits per pixel", h.bits_per_pixel, "8");
  expect(h.compression == 0, "compression", h.compression, "0 (uncompressed)");
  // In an 8-bit DIB, 0 means the full 256 colours. Both forms are read alike, but the header keeps
  // the number as stored.
  expect(h.colours_used == palette_entries || h.colours_used == 0, "colours used", h.colours_used, "256");
  expect(h.important_colours <= palette_entries, "important colours", h.important_colours, "0 to 256");

  const size_t palette_end = info_header_size + 4 * palette_entries;
  if (bytes.size() < palette_end)
    bad("truncated palette: " + std::to_string(bytes.size()) + " bytes, header and palette need " +
        std::to_string(palette_end));
  image.palette.reserve(palette_entries);
  // All 256 entries are filled, so whatever value a pixel byte has, it finds a colour.
  for (uint32_t i = 0; i < palette_entries; ++i) {
    const size_t at = info_header_size + 4 * i;
    image.palette.push_back({bytes[at + 2], bytes[at + 1], bytes[at]});
  }

  const size_t width = static_cast<size_t>(h.width), height = static_cast<size_t>(h.height);
  // Rows are padded to a multiple of 4 bytes: a width of 5 takes 8, a width of 8 stays 8.
  const size_t row_size = (width + 3) / 4 * 4;
  const size_t needed = palette_end + row_size * height;
  if (bytes.size() < needed)
    bad("truncated pixels: " + std::to_string(bytes.size()) + " bytes, " + std::to_string(width) + " x " +
        std::to_string(height) + " needs " + std::to_string(needed));
  image.indices.resize(width * height);
  for (size_t y = 0; y < height; ++y) {
    // With width 5 and height 3, the top row (y = 0) is read from 1064 + 2 * 8 = 1080 and the
    // bottom one from 1064. Only width bytes are copied, which leaves the padding out.
    const size_t stored = palette_end + (height - 1 - y) * row_size;  // bottom row first
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(stored), width,
                image.indices.begin() + static_cast<std::ptrdiff_t>(y * width));
  }
  return image;
}

DibImage read_bmp_file(const std::string& path) {
  // Four bytes per pixel is the worst case: a bitmap one pixel wide pads each row to 4 bytes.
  constexpr uint64_t largest_file = file_header_size + info_header_size + 4 * palette_entries + 4 * max_bitmap_pixels;
  const std::vector<uint8_t> bytes =
      read_regular_file(path, largest_file, "bitmap", [&](std::span<const uint8_t> first) {
        if (first.size() < file_header_size)
          throw BenchError(path + ": truncated file header: " + std::to_string(first.size()) + " bytes");
        if (first[0] != 'B' || first[1] != 'M') throw BenchError(path + ": file type is not \"BM\"");
      });
  const std::span<const uint8_t> all(bytes);
  const uint32_t pixel_offset = read_u32(all, 10);
  // 14 + 40 + 1024 = 1078. decode_dib takes the pixels to follow the palette directly, so a file
  // that puts them elsewhere would decode to the wrong picture.
  constexpr uint32_t expected_offset = file_header_size + info_header_size + 4 * palette_entries;
  if (pixel_offset != expected_offset)
    throw BenchError(path + ": pixel offset is " + std::to_string(pixel_offset) + ", expected " +
                     std::to_string(expected_offset));
  try {
    return decode_dib(all.subspan(file_header_size));
  } catch (const BenchError& e) {
    throw BenchError(path + ": " + e.what());
  }
}

}  // namespace bench
