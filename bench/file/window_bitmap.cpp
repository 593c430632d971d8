/*
 * Turns a Windows BMP into opaque 32-bit pixels, top row first. Reading by path caps the file's
 * size, then hands the bytes to the decoder, which works on memory alone. The decoder checks
 * signature, header, format, dimensions, palette and pixel extent in that order, because each
 * check keeps later reads and sums in range, and only then allocates the output.
 */
#include "bench/file/window_bitmap.h"

#include <cstdlib>

#include "bench/file/byte_reader.h"
#include "bench/sys/bench_error.h"
#include "bench/sys/bounded_file.h"

namespace bench {

namespace {

constexpr uint64_t file_header_size = 14;
constexpr uint32_t core_header_size = 12;  // the OS/2 header, with 16-bit sizes
// The header the bench's art has (BITMAPINFOHEADER), and the two longer ones that editors write
// (with colour masks and a colour space after the same 40 bytes).
constexpr uint32_t info_header_sizes[] = {40, 108, 124};

[[noreturn]] void bad(const std::string& what) { throw BenchError(what); }

// Words the error message alone; 0, uncompressed, is never passed, and unknown codes get a general
// word.
const char* compression_name(uint32_t compression) {
  switch (compression) {
    case 1: return "run-length encoded (RLE8)";
    case 2: return "run-length encoded (RLE4)";
    case 3: return "with colour masks (bit fields)";
    case 4: return "JPEG-compressed";
    case 5: return "PNG-compressed";
    default: return "compressed";
  }
}

}  // namespace

WindowBitmap decode_window_bitmap(std::span<const uint8_t> file) {
  const Bytes b = file;
  if (b.size() < 2 || b[0] != 'B' || b[1] != 'M') bad("not a BMP file (it does not start with \"BM\")");
  // The 14-byte file header and the 4-byte size that opens the bitmap header: 18 bytes cover the
  // next two reads.
  if (b.size() < file_header_size + 4) bad("truncated: " + std::to_string(b.size()) + " bytes hold no bitmap header");
  const uint32_t pixel_offset = read_u32(b, 10);
  const uint32_t header_size = read_u32(b, file_header_size);
  if (header_size == core_header_size) bad("an OS/2 bitmap; save it as a Windows BMP, 8-bit or 24-bit");
  bool known = false;
  for (uint32_t size : info_header_sizes) known = known || size == header_size;
  if (!known)
    bad("a bitmap header of " + std::to_string(header_size) + " bytes, not a Windows BMP header (40, 108 or 124)");
  // The smallest header accepted is 40 bytes, so passing this puts the field reads below, up to h
  // + 36, in bounds.
  if (!fits(b.size(), file_header_size, header_size))
    bad("truncated: the " + std::to_string(header_size) + "-byte bitmap header needs " +
        std::to_string(file_header_size + header_size) + " bytes, the file has " + std::to_string(b.size()));
  const uint64_t h = file_header_size;
  const auto width = static_cast<int32_t>(read_u32(b, h + 4));
  const auto stored_height = static_cast<int32_t>(read_u32(b, h + 8));
  const uint16_t planes = read_u16(b, h + 12);
  const uint16_t bits = read_u16(b, h + 14);
  const uint32_t compression = read_u32(b, h + 16);
  const uint32_t colours_used = read_u32(b, h + 32);

  if (bits != 8 && bits != 24)
    bad("a " + std::to_string(bits) + "-bit bitmap; the background must be an 8-bit palette or a 24-bit bitmap");
  if (compression != 0)
    bad(std::string("a ") + compression_name(compression) + " bitmap; the background must be uncompressed");
  if (planes != 1) bad("planes is " + std::to_string(planes) + ", expected 1");
  // A negative height stores the rows top-down; INT32_MIN has no positive counterpart.
  if (width <= 0 || width > max_window_bitmap_side || stored_height == 0 || stored_height == INT32_MIN ||
      std::abs(stored_height) > max_window_bitmap_side)
    bad("the size is " + std::to_string(width) + " x " + std::to_string(stored_height) + "; a background is 1 to " +
        std::to_string(max_window_bitmap_side) + " pixels a side");
  const bool bottom_up = stored_height > 0;
  const int height = std::abs(stored_height);
  // Multiplied in 64 bits. Both sides can be within their limit and the area not: 16384 x 1024 is
  // exactly the maximum, 16384 x 1025 is refused.
  if (uint64_t(width) * uint64_t(height) > max_window_bitmap_pixels)
    bad(std::to_string(width) + " x " + std::to_string(height) + " pixels are more than the " +
        std::to_string(max_window_bitmap_pixels) + " a background may have");

  std::vector<uint32_t> palette;
  if (bits == 8) {
    // Zero stands for a full palette of 256.
    const uint32_t count = colours_used == 0 ? 256 : colours_used;
    if (count > 256) bad("colours used is " + std::to_string(colours_used) + ", an 8-bit palette holds at most 256");
    const uint64_t at = h + header_size;
    if (!fits_array(b.size(), at, count, 4))
      bad("truncated: the palette of " + std::to_string(count) + " colours is cut off");
    // Entries are blue, green, red and an ignored fourth byte: 10 20 30 00 becomes 0xFF302010.
    for (uint32_t i = 0; i < count; ++i)
      palette.push_back(0xFF000000u | uint32_t{b[at + 4 * i + 2]} << 16 | uint32_t{b[at + 4 * i + 1]} << 8 |
                        b[at + 4 * i]);
  }

  // Rows are padded to 4 bytes: 5 pixels take 8 bytes at 8 bits, and 15 rounded up to 16 at 24.
  const uint64_t row_size = align4(uint64_t(width) * (bits / 8));
  // Covers the stored rows with their padding, the last one included, so the loop below can index
  // b without checks.
  if (!fits_array(b.size(), pixel_offset, height, row_size))
    bad("truncated: " + std::to_string(width) + " x " + std::to_string(height) + " pixels of " + std::to_string(bits) +
        " bits need " + std::to_string(uint64_t(pixel_offset) + row_size * height) + " bytes, the file has " +
        std::to_string(b.size()));
  WindowBitmap bitmap;
  bitmap.width = width;
  bitmap.height = height;
  bitmap.pixels.resize(size_t(width) * height);
  for (int y = 0; y < height; ++y) {
    // Here y counts from the top. In a bottom-up file of 3 rows, y = 0 reads stored row 2.
    const uint64_t row = pixel_offset + row_size * uint64_t(bottom_up ? height - 1 - y : y);
    uint32_t* out = bitmap.pixels.data() + size_t(y) * width;
    for (int x = 0; x < width; ++x) {
      if (bits == 24) {
        const uint64_t at = row + 3 * uint64_t(x);
        out[x] = 0xFF000000u | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 1]} << 8 | b[at];
      } else {
        const uint8_t index = b[row + x];
        // A palette may be shorter than 256, so with 16 colours index 16 is refused here instead
        // of being read past the end.
        if (index >= palette.size())
          bad("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is colour " + std::to_string(index) +
              ", past the palette's " + std::to_string(palette.size()));
        out[x] = palette[index];
      }
    }
  }
  return bitmap;
}

WindowBitmap read_window_bitmap(const std::string& path) {
  // The header, a full palette and the largest pixel array, with room for padding.
  constexpr uint64_t largest =
      file_header_size + 124 + 4 * 256 + 3 * max_window_bitmap_pixels + 4 * max_window_bitmap_side;
  // The limit allows 4 bytes a row for padding, though at most 3 are needed. This read is outside
  // the try, so the path is added below only to decoding errors.
  const std::vector<uint8_t> bytes = read_regular_file(path, largest, "bitmap");
  try {
    return decode_window_bitmap(bytes);
  } catch (const BenchError& e) {
    throw BenchError(path + ": " + e.what());
  }
}

}  // namespace bench
