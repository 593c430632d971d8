// Decoding any common Windows bitmap into RGBA: the 12-byte core header and the 40-, 52-, 56-,
// 108- and 124-byte info headers; 1, 4 and 8 bits a pixel through a palette, 16 and 32 bits by
// bit-field masks (or the default 5-5-5 and 8-8-8 layouts), 24 bits as blue, green, red. Every
// field is checked against the bytes before it is used, and the pixel count against the bound
// of the module's bitmaps before any row is read.
#include <algorithm>
#include <bit>

#include "bench/file/byte_reader.h"
#include "bench/file/dib_image.h"
#include "bench/file/picture.h"
#include "bench/sys/bench_error.h"

namespace bench {

namespace {

// Throws, so the code after a failed check can rely on what was checked.
[[noreturn]] void bad(const std::string& what) { throw BenchError(what); }

constexpr uint32_t bi_rgb = 0, bi_rle8 = 1, bi_rle4 = 2, bi_bitfields = 3, bi_jpeg = 4, bi_png = 5,
                   bi_alphabitfields = 6;
// With each side at most 32768, the products of width, height and depth below stay far inside 64
// bits.
constexpr int32_t largest_side = 1 << 15;

// A channel given by a bit mask: its shift and width, and the channel's value scaled to 8 bits.
struct Channel {
  uint32_t mask = 0;
  int shift = 0, bits = 0;
  explicit Channel(uint32_t m = 0) : mask(m) {
    if (m == 0) return;
    shift = std::countr_zero(m);
    bits = std::popcount(m);
  }
  // True if the mask is a single run of ones, or empty. 0x03E0 shifted down by 5 is 31, equal to
  // five ones; 0x0500 shifted down by 8 is 5, while two ones make 3, so it fails. The full 32-bit
  // mask is handled apart because shifting a 32-bit value by 32 is undefined.
  bool contiguous() const { return mask == 0 || (mask >> shift) == (bits >= 32 ? ~0u : (1u << bits) - 1); }
  // Wide channels drop their low bits: 1023 of 10 bits becomes 255. Narrow ones are scaled with
  // rounding so that the largest value reaches 255 exactly: of 5 bits, 31 gives 255 and 16 gives
  // (4080 + 15) / 31 = 132. An empty mask gives 0, which the caller must replace for alpha.
  uint8_t of(uint32_t word) const {
    if (mask == 0) return 0;
    const uint32_t v = (word & mask) >> shift;
    if (bits >= 8) return static_cast<uint8_t>(v >> (bits - 8));
    const uint32_t top = (1u << bits) - 1;
    return static_cast<uint8_t>((v * 255 + top / 2) / top);
  }
};

}  // namespace

// Reads in file order, since each part's place depends on the one before: header, masks, palette,
// pixels. The offsets are 64-bit, so sums with 32-bit fields from the file do not wrap. Without a
// file header the bytes start at the bitmap header itself.
Picture decode_bmp(std::span<const uint8_t> bytes, bool with_file_header) {
  uint64_t start = 0, pixels_at = 0;
  bool pixels_offset_given = false;
  if (with_file_header) {
    if (bytes.size() < 14)
      bad("truncated: the file header needs 14 bytes, the file has " + std::to_string(bytes.size()));
    if (bytes[0] != 'B' || bytes[1] != 'M') bad("not a BMP file: it does not start with \"BM\"");
    pixels_at = read_u32(bytes, 10);
    pixels_offset_given = true;
    start = 14;
  }
  // Only the size field is asked for at first, as the length of the rest depends on it; the whole
  // header is checked once its size is known.
  if (!fits(bytes.size(), start, 4)) bad("truncated: the bitmap header is missing");
  const uint32_t header_size = read_u32(bytes, start);
  const bool core = header_size == 12;
  if (!core && header_size != 40 && header_size != 52 && header_size != 56 && header_size != 108 && header_size != 124)
    bad("the bitmap header is " + std::to_string(header_size) +
        " bytes, not one of the sizes Windows writes (12, 40, "
        "52, 56, 108 or 124)");
  if (!fits(bytes.size(), start, header_size)) bad("truncated: the " + std::to_string(header_size) + "-byte header");
  // Held in 64 bits so that the most negative 32-bit height can be negated without overflow.
  int64_t width = 0, height = 0;
  uint16_t planes = 0, bits = 0;
  uint32_t compression = bi_rgb, colours_used = 0;
  if (core) {
    width = read_u16(bytes, start + 4);
    height = static_cast<int16_t>(read_u16(bytes, start + 6));
    planes = read_u16(bytes, start + 8);
    bits = read_u16(bytes, start + 10);
  } else {
    width = static_cast<int32_t>(read_u32(bytes, start + 4));
    height = static_cast<int32_t>(read_u32(bytes, start + 8));
    planes = read_u16(bytes, start + 12);
    bits = read_u16(bytes, start + 14);
    compression = read_u32(bytes, start + 16);
    colours_used = read_u32(bytes, start + 32);
  }
  // A negative height marks rows stored top-down. The sign is noted before it is removed, because
  // the row loop needs it to choose the order.
  const bool top_down = height < 0;
  height = height < 0 ? -height : height;
  if (width <= 0 || width > largest_side || height == 0 || height > largest_side)
    bad("the bitmap is " + std::to_string(width) + " x " + std::to_string(height) + " pixels, not 1 to " +
        std::to_string(largest_side) + " a side");
  if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > max_bitmap_pixels)
    bad(std::to_string(width) + " x " + std::to_string(height) + " pixels are more than the " +
        std::to_string(max_bitmap_pixels) + " a gauge bitmap may have");
  if (planes != 1) bad("planes is " + std::to_string(planes) + ", not 1");
  if (compression == bi_rle8 || compression == bi_rle4)
    bad("it is run-length compressed, which the bench does not read: save it uncompressed");
  if (compression == bi_jpeg || compression == bi_png)
    bad("it holds a JPEG or PNG inside, which the bench does not read: save the PNG itself, or an uncompressed BMP");
  if (compression != bi_rgb && compression != bi_bitfields && compression != bi_alphabitfields)
    bad("compression " + std::to_string(compression) + " is not one the bench reads");
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    bad(std::to_string(bits) + " bits a pixel is not a depth Windows writes (1, 4, 8, 16, 24 or 32)");
  if (compression != bi_rgb && bits != 16 && bits != 32)
    bad("bit-field masks with " + std::to_string(bits) + " bits a pixel, which only 16 and 32 take");

  // The masks: after a 40-byte header for bit fields (three, four with alpha), inside the longer
  // headers; the default layouts for uncompressed 16 and 32 bits.
  uint64_t after_header = start + header_size;
  Channel red, green, blue, alpha;
  if (bits == 16 || bits == 32) {
    if (compression == bi_rgb) {
      red = Channel(bits == 16 ? 0x7C00 : 0xFF0000);
      green = Channel(bits == 16 ? 0x03E0 : 0xFF00);
      blue = Channel(bits == 16 ? 0x001F : 0xFF);
    } else {
      // Headers of 52 bytes or more have the masks at offset 40 within them; after a 40-byte
      // header they follow it as separate words.
      const uint64_t masks = header_size >= 52 ? start + 40 : after_header;
      const int count = compression == bi_alphabitfields || header_size >= 56 ? 4 : 3;
      if (!fits(bytes.size(), masks, 4 * uint64_t(count))) bad("truncated: the bit-field masks");
      red = Channel(read_u32(bytes, masks));
      green = Channel(read_u32(bytes, masks + 4));
      blue = Channel(read_u32(bytes, masks + 8));
      if (count == 4) alpha = Channel(read_u32(bytes, masks + 12));
      // Masks that stand outside the header push back whatever follows; three of them move it by
      // 12 bytes. Masks inside a longer header are already counted in its size.
      if (header_size == 40) after_header += 4 * uint64_t(count);
      // An alpha mask that was not read is still zero and passes as contiguous. A 16-bit pixel has
      // no bits above 0xFFFF for a mask to pick.
      for (const Channel* c : {&red, &green, &blue, &alpha})
        if (!c->contiguous() || (bits == 16 && c->mask > 0xFFFF)) bad("a bit-field mask is not one run of bits");
    }
  }
  std::vector<Rgba> palette;
  if (bits <= 8) {
    const uint32_t largest = 1u << bits;
    // Zero colours used stands for the full palette of the depth, such as 16 entries for 4 bits.
    // The core header has no such field and is treated the same way.
    const uint32_t entries = colours_used == 0 || core ? largest : colours_used;
    if (entries > largest)
      bad("colours used is " + std::to_string(colours_used) + ", more than " + std::to_string(bits) +
          " bits a pixel can index");
    // Core palettes hold three bytes an entry, the others four with the last one ignored, so a
    // full 8-bit palette takes 768 or 1024 bytes.
    const uint64_t entry_size = core ? 3 : 4;
    if (!fits_array(bytes.size(), after_header, entries, entry_size)) bad("truncated: the palette");
    for (uint32_t i = 0; i < entries; ++i) {
      const uint64_t at = after_header + entry_size * i;
      palette.push_back({bytes[at + 2], bytes[at + 1], bytes[at], 255});
    }
    after_header += entry_size * entries;
  }
  // The file header's own offset wins, which allows a gap before the pixels; without it they
  // follow directly on the header, masks and palette.
  if (!pixels_offset_given) pixels_at = after_header;
  // Rows are whole 32-bit words. Nine pixels of 24 bits are 216 bits, and (216 + 31) / 32 * 4
  // gives 28 bytes.
  const uint64_t stride = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
  // Covers all the rows at once, so the loops below read pixel bytes without further checks.
  if (!fits_array(bytes.size(), pixels_at, static_cast<uint64_t>(height), stride))
    bad("truncated: " + std::to_string(width) + " x " + std::to_string(height) + " pixels of " + std::to_string(bits) +
        " bits need " + std::to_string(stride * static_cast<uint64_t>(height)) + " bytes from offset " +
        std::to_string(pixels_at));

  Picture picture;
  picture.width = static_cast<int>(width);
  picture.height = static_cast<int>(height);
  picture.format = std::to_string(bits) + "-bit BMP";
  picture.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int64_t y = 0; y < height; ++y) {
    // Output rows run top-down, so for a bottom-up file row 0 is read from the last stored row.
    const uint64_t row = pixels_at + stride * static_cast<uint64_t>(top_down ? y : height - 1 - y);
    Rgba* out = &picture.pixels[static_cast<size_t>(y * width)];
    for (int64_t x = 0; x < width; ++x) {
      const uint64_t bit = static_cast<uint64_t>(x) * bits;
      if (bits <= 8) {
        const uint8_t byte = bytes[row + bit / 8];
        // The leftmost pixel sits in the highest bits of its byte. At 4 bits, pixel 0 is shifted
        // down by 4 and pixel 1 by 0; at 1 bit, pixel 9 is in byte 1, shifted down by 6.
        const uint32_t index = (byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        // A palette may be shorter than the depth allows: with 16 entries at 8 bits, index 16 is
        // refused here instead of reading past the end.
        if (index >= palette.size())
          bad("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") takes palette entry " +
              std::to_string(index) + " of " + std::to_string(palette.size()));
        out[x] = palette[index];
      } else if (bits == 24) {
        const uint64_t at = row + 3 * static_cast<uint64_t>(x);
        out[x] = {bytes[at + 2], bytes[at + 1], bytes[at], 255};
      } else {
        const uint32_t word = bits == 16 ? read_u16(bytes, row + 2 * static_cast<uint64_t>(x))
                                         : read_u32(bytes, row + 4 * static_cast<uint64_t>(x));
        // Without an alpha mask the pixel is opaque, so the spare top byte of a plain 32-bit pixel
        // is ignored and cannot turn the picture transparent.
        out[x] = {red.of(word), green.of(word), blue.of(word), alpha.mask ? alpha.of(word) : uint8_t{255}};
      }
    }
  }
  return picture;
}

}  // namespace bench
