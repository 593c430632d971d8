// The bitmap decoder: a small DIB decoded to top-down pixels, and the errors it gives for
// headers it does not take or data that stops short.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/file/dib_image.h"
#include "bench/sys/bench_error.h"

#include "tests/support/test_paths.h"

namespace {

// Stores the value low byte first, so 256 becomes 0, 1, 0, 0. It overwrites in place and never
// grows the vector, so the four bytes must already exist.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// A 3 x 2 DIB: palette entry i is (red i, green 2i, blue 3i); the top row holds indices
// 1, 2, 3 and the bottom row 4, 5, 6; each row padded to 4 bytes.
std::vector<uint8_t> small_dib() {
  // 1072 bytes in all. The zero fill also supplies the header fields not set below, among them
  // compression at offset 16.
  std::vector<uint8_t> b(40 + 1024 + 2 * 4, 0);
  put32(b, 0, 40);
  put32(b, 4, 3);
  // A positive height means that the bottom row is stored first.
  put32(b, 8, 2);
  put16(b, 12, 1);
  put16(b, 14, 8);
  put32(b, 20, 8);
  put32(b, 32, 256);
  for (int i = 0; i < 256; ++i) {
    // The products wrap at 256: entry 255 has blue 765 - 512 = 253 and green 510 - 256 = 254,
    // which the decoding test expects.
    b[40 + 4 * i] = static_cast<uint8_t>(3 * i);      // blue
    b[40 + 4 * i + 1] = static_cast<uint8_t>(2 * i);  // green
    b[40 + 4 * i + 2] = static_cast<uint8_t>(i);      // red
  }
  const uint8_t rows[] = {4, 5, 6, 0, 1, 2, 3, 0};  // stored bottom row first
  // 1064 is where the pixels start, after 40 header bytes and 1024 palette bytes.
  std::copy(std::begin(rows), std::end(rows), b.begin() + 1064);
  return b;
}

TEST(DibDecode, SmallBitmapComesOutTopDownWithItsPalette) {
  const bench::DibImage image = bench::decode_dib(small_dib());
  ASSERT_EQ(image.width(), 3);
  ASSERT_EQ(image.height(), 2);
  EXPECT_EQ(image.header.image_size, 8u);
  EXPECT_EQ(image.indices, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  // The pixel at column 2 of the top row holds index 3, whose palette entry is (3, 6, 9). This
  // fails if the rows are not flipped or if red and blue are swapped.
  EXPECT_EQ(image.at(2, 0), (bench::Rgb{3, 6, 9}));
  EXPECT_EQ(image.at(0, 1), (bench::Rgb{4, 8, 12}));
  ASSERT_EQ(image.palette.size(), 256u);
  EXPECT_EQ(image.palette[255], (bench::Rgb{255, 254, 253}));
}

// One way to damage a valid DIB: `spoil` edits the bytes in place, and `message_names` is the text
// the resulting error must contain.
struct BadCase {
  const char* what;
  std::function<void(std::vector<uint8_t>&)> spoil;
  const char* message_names;
};

TEST(DibDecode, RejectsWhatItCannotDecodeNamingTheField) {
  // The size cases depend on the eight pixel bytes of the small DIB. Height 3 needs 3 * 4 = 12
  // bytes, and width 5 pads to 8 per row, so 16. Cutting one byte removes mere padding of the last
  // stored row, and that must be refused too.
  const BadCase cases[] = {
      {"header cut short", [](auto& b) { b.resize(39); }, "truncated header"},
      {"empty", [](auto& b) { b.clear(); }, "truncated header"},
      {"core header", [](auto& b) { put32(b, 0, 12); }, "header size"},
      {"zero width", [](auto& b) { put32(b, 4, 0); }, "width"},
      {"huge width", [](auto& b) { put32(b, 4, 0x7FFFFFFF); }, "width"},
      {"zero height", [](auto& b) { put32(b, 8, 0); }, "height"},
      {"top-down rows", [](auto& b) { put32(b, 8, static_cast<uint32_t>(-2)); }, "height"},
      {"two planes", [](auto& b) { put16(b, 12, 2); }, "planes"},
      {"4 bits", [](auto& b) { put16(b, 14, 4); }, "bits per pixel"},
      {"24 bits", [](auto& b) { put16(b, 14, 24); }, "bits per pixel"},
      {"run-length coded", [](auto& b) { put32(b, 16, 1); }, "compression"},
      {"16 colours", [](auto& b) { put32(b, 32, 16); }, "colours used"},
      {"palette cut short", [](auto& b) { b.resize(40 + 1023); }, "truncated palette"},
      {"last row cut short", [](auto& b) { b.resize(b.size() - 1); }, "truncated pixels"},
      {"height beyond the data", [](auto& b) { put32(b, 8, 3); }, "truncated pixels"},
      {"width beyond the data", [](auto& b) { put32(b, 4, 5); }, "truncated pixels"},
  };
  for (const BadCase& c : cases) {
    // Each case starts from a fresh copy, so an error can come only from its own damage.
    std::vector<uint8_t> bytes = small_dib();
    c.spoil(bytes);
    try {
      bench::decode_dib(bytes);
      // Reached only when nothing was thrown. The failure is not fatal, so the remaining cases
      // still run.
      ADD_FAILURE() << c.what << ": decoded, expected an error naming " << c.message_names;
    } catch (const bench::BenchError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message_names), std::string::npos)
          << c.what << ": message \"" << e.what() << "\" does not name " << c.message_names;
    }
  }
}

// In a bitmap header a zero here stands for the full palette of the bit depth, 256 entries at 8
// bits.
TEST(DibDecode, ColoursUsedZeroMeansAllOfThem) {
  std::vector<uint8_t> bytes = small_dib();
  put32(bytes, 32, 0);
  EXPECT_EQ(bench::decode_dib(bytes).palette.size(), 256u);
}

class BmpFile : public ::testing::Test {
 protected:
  // The test's name is part of the path, so tests of this fixture that run side by side do not
  // overwrite each other's file.
  std::string path = std::string(::testing::TempDir()) + "dib_decode_test_" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".bmp";
  // The stream closes on return, so the bytes are on file before a test reads them back.
  void write(const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // The offset is written as given, right or wrong. The right one is 14 + 40 + 1024 = 1078.
  std::vector<uint8_t> with_file_header(uint32_t pixel_offset) {
    std::vector<uint8_t> bytes(14, 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    const std::vector<uint8_t> dib = small_dib();
    put32(bytes, 2, static_cast<uint32_t>(14 + dib.size()));
    put32(bytes, 10, pixel_offset);
    bytes.insert(bytes.end(), dib.begin(), dib.end());
    return bytes;
  }
  void TearDown() override { std::remove(path.c_str()); }

  // When reading succeeds the result is "no error", which contains none of the texts searched for,
  // so the expectation fails and prints it.
  std::string error_reading() {
    try {
      bench::read_bmp_file(path);
    } catch (const bench::BenchError& e) {
      return e.what();
    }
    return "no error";
  }
};

TEST_F(BmpFile, ReadsTheDibBehindTheFileHeader) {
  write(with_file_header(1078));
  EXPECT_EQ(bench::read_bmp_file(path).indices, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
}

TEST_F(BmpFile, ErrorsNameTheFileAndWhatIsWrong) {
  // This has to come before the first write, while the file does not exist yet.
  EXPECT_NE(error_reading().find("cannot open"), std::string::npos) << error_reading();

  std::vector<uint8_t> bytes = with_file_header(1078);
  bytes[0] = 'X';
  write(bytes);
  EXPECT_NE(error_reading().find("not \"BM\""), std::string::npos) << error_reading();

  // 1000 points into the palette, short of the pixels at 1078.
  write(with_file_header(1000));
  EXPECT_NE(error_reading().find("pixel offset"), std::string::npos) << error_reading();

  bytes = with_file_header(1078);
  // The file header is whole but just 30 of the 40 DIB header bytes follow. The error must come
  // from the DIB header although the pixel offset also lies past the end of the file.
  bytes.resize(14 + 30);
  write(bytes);
  const std::string message = error_reading();
  EXPECT_NE(message.find(path), std::string::npos) << message;
  EXPECT_NE(message.find("truncated header"), std::string::npos) << message;

  // The signature is right, but two bytes are fewer than the 14 of a file header.
  write({'B', 'M'});
  EXPECT_NE(error_reading().find("truncated file header"), std::string::npos) << error_reading();
}

}  // namespace
