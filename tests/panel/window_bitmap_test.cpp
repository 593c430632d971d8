// Window backgrounds: the two kinds of .bmp read (8-bit with a palette of any length, 24-bit),
// both row orders and row padding, and a one-line error for every other kind.
#include "bench/file/window_bitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/sys/bench_error.h"

namespace {

using bench::decode_window_bitmap;

// Stores the low 16 bits of v with the low byte first, as BMP fields are laid out. Like put32 it
// overwrites bytes already there and never grows the vector, so b must reach past the field.
void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// A .bmp file of `pixels` (0xRRGGBB, top row first): 24-bit, or 8-bit with `palette` (the
// pixels then being indices), rows bottom-up unless `top_down`.
std::vector<uint8_t> bmp(int width, int height, int bits, const std::vector<uint32_t>& pixels,
                         const std::vector<uint32_t>& palette = {}, bool top_down = false, uint32_t header = 40) {
  // Rows are padded to a multiple of four bytes: three pixels take 9 bytes at 24 bits and are
  // stored in 12, or take 3 at 8 bits and are stored in 4.
  const size_t row = (size_t(width) * bits / 8 + 3) / 4 * 4;
  // The pixels follow the 14-byte file header, the info header and four bytes per palette entry:
  // 14 + 40 + 24 = 78 for six colours under a 40-byte header.
  const size_t offset = 14 + header + 4 * palette.size();
  std::vector<uint8_t> b(offset + row * height, 0);
  b[0] = 'B';
  b[1] = 'M';
  put32(b, 2, uint32_t(b.size()));
  put32(b, 10, uint32_t(offset));
  put32(b, 14, header);
  put32(b, 18, uint32_t(width));
  // A negative height, stored in two's complement, is how a BMP says that its first stored row is
  // the top one.
  put32(b, 22, uint32_t(top_down ? -height : height));
  put16(b, 26, 1);
  put16(b, 28, uint32_t(bits));
  put32(b, 46, uint32_t(palette.size()));
  // Written low byte first, 0xRRGGBB becomes blue, green, red and a zero byte, the order of a BMP
  // palette entry.
  for (size_t i = 0; i < palette.size(); ++i) put32(b, 14 + header + 4 * i, palette[i]);
  for (int y = 0; y < height; ++y) {
    // Bottom-up, picture row 0 goes into the last stored row: with a height of 2, y = 0 lands in
    // row 1 and y = 1 in row 0.
    const size_t at = offset + row * size_t(top_down ? y : height - 1 - y);
    for (int x = 0; x < width; ++x) {
      const uint32_t p = pixels[size_t(y) * width + x];
      if (bits == 8) {
        b[at + x] = uint8_t(p);
      } else {
        b[at + 3 * x] = uint8_t(p);
        b[at + 3 * x + 1] = uint8_t(p >> 8);
        b[at + 3 * x + 2] = uint8_t(p >> 16);
      }
    }
  }
  return b;
}

// Three columns make rows that need padding in both depths.
const std::vector<uint32_t> colours = {0x102030, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x4A4E52};

TEST(WindowBitmap, ReadsBothDepthsAndRowOrders) {
  const std::vector<uint32_t> indices = {0, 1, 2, 3, 4, 5};
  const std::vector<uint32_t> palette = colours;  // six entries: a short palette
  for (bool top_down : {false, true}) {
    // The longer headers move the palette and the pixels along, so a reader that assumed 40 bytes
    // would pick up the wrong colours.
    for (uint32_t header : {40u, 108u, 124u}) {
      SCOPED_TRACE(std::string(top_down ? "top-down" : "bottom-up") + ", header " + std::to_string(header));
      for (const auto& file :
           {bmp(3, 2, 24, colours, {}, top_down, header), bmp(3, 2, 8, indices, palette, top_down, header)}) {
        const bench::WindowBitmap b = decode_window_bitmap(file);
        ASSERT_EQ(b.width, 3);
        ASSERT_EQ(b.height, 2);
        // Index i names palette entry i, so both files must decode to the same opaque colours, top
        // row first whichever way the rows were stored.
        for (size_t i = 0; i < colours.size(); ++i) EXPECT_EQ(b.pixels[i], 0xFF000000u | colours[i]) << i;
      }
    }
  }
}

TEST(WindowBitmap, OtherKindsAreOneLineErrors) {
  const std::vector<uint32_t> one = {0x123456};
  // Takes the file by value, so each case spoils its own copy and good stays intact. Here width is
  // the size of the field in bytes: 2 goes through put16, anything else through put32.
  auto with = [](std::vector<uint8_t> b, size_t at, uint32_t v, int width) {
    if (width == 2)
      put16(b, at, v);
    else
      put32(b, at, v);
    return b;
  };
  // One 24-bit pixel makes 14 + 40 + 4 = 58 bytes. Cutting the last 4 therefore leaves complete
  // headers without pixels, while keeping only 20 ends the file inside the info header.
  const std::vector<uint8_t> good = bmp(1, 1, 24, one);
  const struct {
    const char* what;
    std::vector<uint8_t> file;
    std::string error;
  } cases[] = {
      {"a PNG", {0x89, 'P', 'N', 'G', 13, 10, 26, 10}, "not a BMP file"},
      {"32-bit", with(good, 28, 32, 2), "a 32-bit bitmap; the background must be an 8-bit palette or a 24-bit bitmap"},
      {"4-bit", with(good, 28, 4, 2), "a 4-bit bitmap"},
      {"RLE8", with(bmp(1, 1, 8, {0}, {0x123456}), 30, 1, 4), "a run-length encoded (RLE8) bitmap"},
      {"an OS/2 header", with(good, 14, 12, 4), "an OS/2 bitmap"},
      {"a strange header", with(good, 14, 64, 4), "a bitmap header of 64 bytes"},
      {"no pixels", std::vector<uint8_t>(good.begin(), good.end() - 4), "truncated"},
      {"no header", std::vector<uint8_t>(good.begin(), good.begin() + 20), "truncated"},
      {"zero width", with(good, 18, 0, 4), "the size is 0 x 1"},
      {"too wide", with(good, 18, 20000, 4), "1 to 16384 pixels a side"},
      {"the lowest height", with(good, 22, 0x80000000u, 4), "pixels a side"},
      {"a palette past 256", with(bmp(1, 1, 8, {0}, {0x123456}), 46, 257, 4), "at most 256"},
      {"an index past the palette", bmp(1, 1, 8, {1}, {0x123456}), "colour 1, past the palette's 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      decode_window_bitmap(c.file);
      // Reached only when the decoder returns without throwing. The failure is recorded without
      // ending the test, so the remaining cases still run.
      ADD_FAILURE() << "read";
    } catch (const bench::BenchError& e) {
      const std::string message = e.what();
      // Each case gives only the telling part of its message, so the wording around it may change
      // without breaking the test.
      EXPECT_NE(message.find(c.error), std::string::npos) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
  }
}

}  // namespace
