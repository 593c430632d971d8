// The header fields of every committed bitmap of the three modules, read from the files, and the
// ground colour in their corners, against the one table of the modules' bitmaps.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "tests/art/art_pixels.h"
#include "tests/support/published_bitmaps.h"

namespace published {
// GoogleTest finds this by argument-dependent lookup, so it has to sit in the namespace of Bitmap.
// A failing case is then reported by module and id instead of a dump of raw bytes.
void PrintTo(const Bitmap& b, std::ostream* out) { *out << b.module << " " << b.id; }
}  // namespace published

namespace {

// A file that cannot be opened yields an empty vector, not an error, so callers assert on the size
// before they index.
std::vector<uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads four bytes, low byte first, without a bounds check. The top byte is widened before its
// shift because a value of 128 or more moved up 24 places would not fit a signed int.
uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t{b[at + 3]} << 24;
}

class ArtHeaders : public testing::TestWithParam<published::Bitmap> {
 protected:
  // Must stay declared above `file`, whose initializer reads it.
  const published::Bitmap& expected = GetParam();
  const std::string file = art_pixels::art_path(published::art_file(expected));
};

TEST_P(ArtHeaders, EveryFieldIsWhatTheModuleRequires) {
  const std::vector<uint8_t> bytes = file_bytes(file);
  // Stored rows are padded to a multiple of four bytes: a width of 302 gives 305 / 4 = 76, so 304
  // bytes.
  const uint32_t row = (static_cast<uint32_t>(expected.width) + 3) / 4 * 4;
  const uint32_t pixel_array = published::pixel_array_size(expected);
  // A 40-byte header, then 256 palette entries of four bytes, then the pixels; the file adds 14
  // bytes in front.
  const uint32_t resource_size = 40 + 1024 + pixel_array;

  // Fatal on purpose: the reads below index into the bytes and rely on this exact length.
  ASSERT_EQ(bytes.size(), 14 + resource_size) << "file size";
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[1], 'M');
  EXPECT_EQ(u32(bytes, 2), 14 + resource_size) << "file-size field";
  EXPECT_EQ(u32(bytes, 6), 0u) << "reserved words";
  EXPECT_EQ(u32(bytes, 10), 14u + 40 + 1024) << "pixel offset";

  const bench::DibImage image = bench::read_bmp_file(file);
  const bench::DibHeader& h = image.header;
  EXPECT_EQ(h.header_size, 40u);
  EXPECT_EQ(h.width, expected.width);
  EXPECT_EQ(h.height, expected.height) << "positive: bottom-up rows";
  EXPECT_EQ(h.planes, 1);
  EXPECT_EQ(h.bits_per_pixel, 8);
  EXPECT_EQ(h.compression, 0u);
  EXPECT_EQ(h.image_size, expected.image_size_filled ? pixel_array : 0u) << "image size";
  EXPECT_EQ(h.x_pixels_per_metre, expected.pixels_per_metre);
  EXPECT_EQ(h.y_pixels_per_metre, expected.pixels_per_metre);
  EXPECT_EQ(h.colours_used, 256u);
  EXPECT_EQ(h.important_colours, expected.important_colours);
  EXPECT_EQ(image.palette.size(), 256u);

  for (int i = 0; i < 256; ++i) EXPECT_EQ(bytes[14 + 40 + 4 * i + 3], 0) << "fourth byte of palette entry " << i;
  // Here y counts stored rows, so 0 is the bottom of the picture. A width that is already a
  // multiple of four leaves the inner loop nothing to check.
  for (uint32_t y = 0; y < static_cast<uint32_t>(expected.height); ++y)
    for (uint32_t x = static_cast<uint32_t>(expected.width); x < row; ++x)
      EXPECT_EQ(bytes[14 + 40 + 1024 + y * row + x], 0) << "row padding, stored row " << y << " byte " << x;
}

TEST_P(ArtHeaders, TheGroundFillsTheCorners) {
  const bench::DibImage image = bench::read_bmp_file(file);
  const bench::Rgb ground{expected.ground.r, expected.ground.g, expected.ground.b};
  ASSERT_EQ(image.width(), expected.width);
  ASSERT_EQ(image.height(), expected.height);
  EXPECT_EQ(image.at(0, 0), ground) << "upper-left corner";
  // The display bezel's ground shows in its cut-off corner alone.
  if (std::string(expected.module) == "Kestrune" && expected.id == 4096) return;
  EXPECT_EQ(image.at(expected.width - 1, 0), ground) << "upper-right corner";
  EXPECT_EQ(image.at(0, expected.height - 1), ground) << "lower-left corner";
  EXPECT_EQ(image.at(expected.width - 1, expected.height - 1), ground) << "lower-right corner";
}

// Test names must be unique, hence module and id together, as in Kestrune_4096.
INSTANTIATE_TEST_SUITE_P(Bitmaps, ArtHeaders, testing::ValuesIn(published::bitmaps),
                         [](const testing::TestParamInfo<published::Bitmap>& info) {
                           return std::string(info.param.module) + "_" + std::to_string(info.param.id);
                         });

TEST(ArtFiles, IttDialCopyIsTheDialByteForByte) {
  const std::vector<uint8_t> dial = file_bytes(art_pixels::art_path("gauges/ombrisk/art/itt_dial.bmp"));
  const std::vector<uint8_t> copy = file_bytes(art_pixels::art_path("gauges/ombrisk/art/itt_dial_copy.bmp"));
  // Two unreadable files would both come back empty and compare equal, so the dial must have
  // content first.
  ASSERT_FALSE(dial.empty());
  EXPECT_TRUE(dial == copy) << "itt_dial_copy.bmp (12288) differs from itt_dial.bmp (4096)";
}

}  // namespace
