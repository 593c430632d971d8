// The header fields of every committed bitmap of Dravel and Ombrisk, read from the files.
#include "tests/art/art_pixels.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace {

struct ExpectedBitmap {
  const char* file;
  int32_t width;
  int32_t height;
  int32_t pixels_per_metre;
  uint32_t important_colours;
};

// Every bitmap of both modules stores its pixel-array size as the image size.
constexpr ExpectedBitmap expected_bitmaps[] = {
    {"gauges/dravel/art/fuel_flow_dial.bmp", 302, 302, 0, 0},
    {"gauges/dravel/art/fuel_quantity_dial.bmp", 152, 152, 0, 0},
    {"gauges/dravel/art/fuel_flow_needle.bmp", 112, 25, 0, 0},
    {"gauges/ombrisk/art/itt_dial.bmp", 255, 255, 2834, 256},
    {"gauges/ombrisk/art/itt_needle.bmp", 95, 11, 2834, 256},
    {"gauges/ombrisk/art/itt_dial_copy.bmp", 255, 255, 2834, 256},
};

std::vector<uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t{b[at + 3]} << 24;
}

TEST(ArtHeaders, EveryFieldIsWhatTheModuleRequires) {
  for (const ExpectedBitmap& expected : expected_bitmaps) {
    SCOPED_TRACE(expected.file);
    const std::vector<uint8_t> bytes = file_bytes(art_pixels::art_path(expected.file));
    const uint32_t row = (static_cast<uint32_t>(expected.width) + 3) / 4 * 4;
    const uint32_t pixel_array = row * static_cast<uint32_t>(expected.height);
    const uint32_t resource_size = 40 + 1024 + pixel_array;

    ASSERT_EQ(bytes.size(), 14 + resource_size) << "file size";
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    EXPECT_EQ(u32(bytes, 2), 14 + resource_size) << "file-size field";
    EXPECT_EQ(u32(bytes, 6), 0u) << "reserved words";
    EXPECT_EQ(u32(bytes, 10), 14u + 40 + 1024) << "pixel offset";

    const bench::DibImage image = bench::read_bmp_file(art_pixels::art_path(expected.file));
    const bench::DibHeader& h = image.header;
    EXPECT_EQ(h.header_size, 40u);
    EXPECT_EQ(h.width, expected.width);
    EXPECT_EQ(h.height, expected.height) << "positive: bottom-up rows";
    EXPECT_EQ(h.planes, 1);
    EXPECT_EQ(h.bits_per_pixel, 8);
    EXPECT_EQ(h.compression, 0u);
    EXPECT_EQ(h.image_size, pixel_array);
    EXPECT_EQ(h.x_pixels_per_metre, expected.pixels_per_metre);
    EXPECT_EQ(h.y_pixels_per_metre, expected.pixels_per_metre);
    EXPECT_EQ(h.colours_used, 256u);
    EXPECT_EQ(h.important_colours, expected.important_colours);

    for (int i = 0; i < 256; ++i) EXPECT_EQ(bytes[14 + 40 + 4 * i + 3], 0) << "fourth byte of palette entry " << i;
    for (uint32_t y = 0; y < static_cast<uint32_t>(expected.height); ++y)
      for (uint32_t x = static_cast<uint32_t>(expected.width); x < row; ++x)
        EXPECT_EQ(bytes[14 + 40 + 1024 + y * row + x], 0) << "row padding, stored row " << y << " byte " << x;
  }
}

TEST(ArtHeaders, IttDialCopyIsTheDialByteForByte) {
  const std::vector<uint8_t> dial = file_bytes(art_pixels::art_path("gauges/ombrisk/art/itt_dial.bmp"));
  const std::vector<uint8_t> copy = file_bytes(art_pixels::art_path("gauges/ombrisk/art/itt_dial_copy.bmp"));
  ASSERT_FALSE(dial.empty());
  EXPECT_TRUE(dial == copy) << "itt_dial_copy.bmp (12288) differs from itt_dial.bmp (4096)";
}

}  // namespace
