// gauge-bench sweep --animation: an animated PNG whose frames are exactly the pictures that
// render draws at each value of the sweep, framed as APNG readers expect; and play's animation,
// whose frames are its frame files in row order however many threads encode them.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

// PNG integers are stored most significant byte first. Each char goes through uint8_t before it is
// widened, because a signed char such as 0xFA would sign-extend and overwrite the higher bytes.
// The bytes 00 00 2E E0 give 12000. The caller makes sure that four bytes follow `at`.
uint32_t be32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
         uint8_t(b[at + 3]);
}

// The data excludes the length, type and CRC fields, so offsets used on it count from the start of
// the payload.
struct Chunk {
  std::string type;
  std::string data;
};

// Every chunk of a PNG file, each checked against its CRC.
std::vector<Chunk> read_chunks(const std::string& bytes) {
  std::vector<Chunk> chunks;
  EXPECT_EQ(bytes.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0) << "PNG signature";
  // Length, type and CRC take 12 bytes even when a chunk has no data, so this bound keeps the
  // length read inside the file.
  for (size_t at = 8; at + 12 <= bytes.size();) {
    const uint32_t length = be32(bytes, at);
    // The length comes from the file, so it is checked before the CRC behind the data is read.
    // ADD_FAILURE is used because ASSERT macros cannot return from a function that has a result.
    if (at + 12 + length > bytes.size()) {
      ADD_FAILURE() << "chunk at " << at << " runs past the end";
      break;
    }
    // The CRC covers the type and the data but not the length field: it starts at `at + 4` and
    // runs for `length + 4` bytes.
    const uint32_t crc =
        static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + at + 4), length + 4));
    EXPECT_EQ(be32(bytes, at + 8 + length), crc) << "CRC of the chunk at " << at;
    chunks.push_back({bytes.substr(at + 4, 4), bytes.substr(at + 8, length)});
    at += 12 + length;
  }
  return chunks;
}

// The filtered scanlines a frame's compressed data holds.
std::string inflate_all(const std::string& compressed) {
  // uncompress does not grow its buffer, so a picture of more than 4 MiB of scanlines fails the
  // Z_OK check below. `size` goes in as the capacity and comes back as the number of bytes
  // written.
  std::string out(1 << 22, '\0');
  uLongf size = out.size();
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(compressed.data()),
                       compressed.size()),
            Z_OK);
  out.resize(size);
  return out;
}

// The frames' compressed data of an animation, in order.
std::vector<std::string> animation_frames(const std::string& path) {
  std::vector<std::string> frames;
  for (const Chunk& c : read_chunks(read_whole(path))) {
    // An fcTL opens a frame and the data chunks after it are appended, since one frame may be
    // split over several. Image data before the first fcTL is left out, as it is no part of the
    // animation.
    if (c.type == "fcTL") frames.emplace_back();
    if (c.type == "IDAT" && !frames.empty()) frames.back() += c.data;
    // fdAT data starts with a four-byte sequence number that is not part of the compressed stream.
    if (c.type == "fdAT" && !frames.empty()) frames.back() += c.data.substr(4);
  }
  return frames;
}

// The decompressed image data of a still PNG.
std::string still_image(const std::string& path) {
  // All IDAT chunks form one zlib stream, so they are joined before inflating. Comparing inflated
  // data lets two files differ in compression or chunk sizes, but not in their scanline filters.
  std::string data;
  for (const Chunk& c : read_chunks(read_whole(path)))
    if (c.type == "IDAT") data += c.data;
  return inflate_all(data);
}

TEST(SweepAnimation, FramesAreTheRenderedPicturesInOrderAndTheSequenceIsWhole) {
  const fs::path scratch = fs::temp_directory_path() / ("sweep_animation_" + std::to_string(::getpid()));
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  const std::string dravel = test_paths::module_path("Dravel");
  // Three steps include both ends, so they lie 12000 / (3 - 1) = 6000 apart.
  const std::vector<std::string> values = {"0", "6000", "12000"};
  const ProgramResult sweep =
      run_program(GAUGE_BENCH_PATH,
                  {"sweep", dravel, "--var", "138", "--from", "0", "--to", "12000", "--steps", "3", "--animation",
                   (scratch / "anim.png").string(), "--delay", "250", "-o", (scratch / "sheet.png").string()},
                  scratch.string());
  ASSERT_EQ(sweep.exit_code, 0) << sweep.err;

  const std::vector<Chunk> chunks = read_chunks(read_whole((scratch / "anim.png").string()));
  ASSERT_GE(chunks.size(), 4u);
  EXPECT_EQ(chunks[0].type, "IHDR");
  ASSERT_EQ(chunks[1].type, "acTL");
  EXPECT_EQ(be32(chunks[1].data, 0), 3u) << "frame count";
  EXPECT_EQ(be32(chunks[1].data, 4), 0u) << "loops for ever";
  EXPECT_EQ(chunks.back().type, "IEND");

  // Split the frames, checking that fcTL and fdAT sequence numbers run 0, 1, 2 ... without a gap.
  std::vector<std::string> frames;
  // Both chunk types draw on one counter, while IDAT carries no number. With one data chunk a
  // frame, the three frames run fcTL 0, IDAT, fcTL 1, fdAT 2, fcTL 3, fdAT 4.
  uint32_t sequence = 0;
  for (const Chunk& c : chunks) {
    if (c.type == "fcTL") {
      EXPECT_EQ(be32(c.data, 0), sequence++) << "fcTL sequence number";
      // Bytes 4 to 11 of an fcTL are the width and height, laid out like the first eight bytes of
      // IHDR.
      EXPECT_EQ(c.data.substr(4, 8), chunks[0].data.substr(0, 8)) << "each frame covers the whole picture";
      EXPECT_EQ(uint8_t(c.data[20]) << 8 | uint8_t(c.data[21]), 250) << "delay numerator";
      EXPECT_EQ(uint8_t(c.data[22]) << 8 | uint8_t(c.data[23]), 1000) << "delay denominator";
      frames.emplace_back();
    } else if (c.type == "IDAT") {
      // An fcTL ahead of the IDAT makes the still image the first frame as well. Stopping here
      // also keeps `frames.back()` from being called on an empty vector.
      ASSERT_EQ(frames.size(), 1u) << "IDAT belongs to the first frame only";
      frames.back() += c.data;
    } else if (c.type == "fdAT") {
      EXPECT_EQ(be32(c.data, 0), sequence++) << "fdAT sequence number";
      frames.back() += c.data.substr(4);
    }
  }
  ASSERT_EQ(frames.size(), values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    const std::string still = (scratch / ("still" + values[i] + ".png")).string();
    const ProgramResult render =
        run_program(GAUGE_BENCH_PATH, {"render", dravel, "--set", "138=" + values[i], "-o", still}, scratch.string());
    ASSERT_EQ(render.exit_code, 0) << render.err;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both pictures' raw bytes.
    EXPECT_TRUE(inflate_all(frames[i]) == still_image(still))
        << "frame " << i << " should be the picture at " << values[i];
  }
  fs::remove_all(scratch);
}

TEST(PlayAnimation, FramesAreTheFrameFilesInRowOrderWhateverTheThreads) {
  const fs::path scratch = fs::temp_directory_path() / ("play_animation_" + std::to_string(::getpid()));
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  // 48 rows, each needle place its own, so that a frame out of order shows.
  std::string timeline = "time,138\n";
  // Times run from 0 to 4.7 and values from 0 to 9400, so each row asks for a different picture.
  for (int r = 0; r < 48; ++r) timeline += std::to_string(r * 0.1) + "," + std::to_string(r * 200) + "\n";
  // The temporary stream is flushed and closed at the end of this statement, before play opens the
  // file.
  std::ofstream(scratch / "t.csv") << timeline;
  for (const char* threads : {"1", "7"}) {
    // Without this, frame files from the one-thread run could stand in for ones the second run did
    // not write.
    fs::remove_all(scratch / "frames");
    const ProgramResult play =
        run_program(GAUGE_BENCH_PATH,
                    {"play", test_paths::module_path("Dravel"), "--timeline", (scratch / "t.csv").string(), "--threads",
                     threads, "--animation", (scratch / "flight.png").string(), "-o", (scratch / "frames").string()},
                    scratch.string());
    ASSERT_EQ(play.exit_code, 0) << play.err;
    const std::vector<std::string> frames = animation_frames((scratch / "flight.png").string());
    ASSERT_EQ(frames.size(), 48u) << threads << " threads";
    for (size_t r = 0; r < frames.size(); ++r) {
      char name[32];
      std::snprintf(name, sizeof name, "frame_%05zu.png", r);
      EXPECT_TRUE(inflate_all(frames[r]) == still_image((scratch / "frames" / name).string()))
          << threads << " threads: animation frame " << r << " is not " << name;
    }
  }
  fs::remove_all(scratch);
}

}  // namespace
