// Timelines as people write them, played by gauge-bench: the same frames whatever the spelling
// (byte-order mark, CRLF, quotes, standard input), errors that name the row, frames held for
// their time in the animation, and files that are not regular refused instead of waited on.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "tests/cli/bench_program_test.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

uint32_t be32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
         uint8_t(b[at + 3]);
}

class Timelines : public BenchProgramTest {
 protected:
  // The frames a play wrote, by name.
  std::map<std::string, std::string> frames(const std::string& dir) const {
    std::map<std::string, std::string> all;
    for (const auto& e : fs::directory_iterator(scratch / dir)) all[e.path().filename().string()] = read_whole(e.path());
    return all;
  }

  std::string ombrisk = test_paths::module_path("Ombrisk");
};

TEST_F(Timelines, EverySpellingOfOneTimelineGivesTheSameFrames) {
  const std::string plain = "time,144,itt2_on\n0,0,0\n0.5,8000,\n1,16384,1\n";
  write_file("plain.csv", plain);
  ASSERT_EQ(run({"play", ombrisk, "--timeline", path("plain.csv"), "-o", path("plain")})
                .exit_code,
            0);
  const auto expected = frames("plain");
  ASSERT_EQ(expected.size(), 3u);
  EXPECT_TRUE(expected.count("frame_00000.png") && expected.count("frame_00002.png"));
  const struct {
    const char* name;
    std::string text;
  } spellings[] = {
      {"bom", "\xEF\xBB\xBF" + plain},
      {"crlf", "time,144,itt2_on\r\n0,0,0\r\n0.5,8000,\r\n1,16384,1\r\n"},
      {"bom_crlf_quoted", "\xEF\xBB\xBF\"time\",\"144\", \"itt2_on\"\r\n0,\"0\",0\r\n0.5,8000,\r\n\r\n1,16384,1"},
      {"spaces", "time , 144 , itt2_on\n 0 , 0 , 0\n0.5, 8000 ,\n1,16384,1\n"},
  };
  for (const auto& s : spellings) {
    write_file(std::string(s.name) + ".csv", s.text);
    const ProgramResult r = run({"play", ombrisk, "--timeline", path(std::string(s.name) + ".csv"), "-o", path(s.name)});
    ASSERT_EQ(r.exit_code, 0) << s.name << ": " << r.err;
    EXPECT_TRUE(frames(s.name) == expected) << s.name << ": other frames than the plain timeline's";
  }
  const ProgramResult piped =
      run({"play", ombrisk, "--timeline", "-", "-o", path("piped")}, path("crlf.csv"));
  ASSERT_EQ(piped.exit_code, 0) << piped.err;
  EXPECT_TRUE(frames("piped") == expected) << "--timeline - read other frames than the file";
}

TEST_F(Timelines, ErrorsNameTheRowAndLeaveNoFrames) {
  ASSERT_EQ(::mkfifo(path("fifo.csv").c_str(), 0600), 0);
  const struct {
    const char* name;
    std::string text;
    const char* mentions;
  } cases[] = {
      {"duplicate_token", "time,144,144\n0,1,2\n", "column 3"},
      {"duplicate_cell", "time,itt2_on,\"itt2_on\"\n0,1,0\n", "column 3"},
      {"nan_time", "time,144\n0,1\n1,2\nnan,3\n", "line 4 (row 3)"},
      {"infinite_time", "time,144\n0,1\ninf,2\n", "line 3 (row 2)"},
      {"backwards", "time,144\n0,1\n2,2\n\n1.5,3\n", "line 5 (row 3)"},
      {"unclosed_quote", "\"time,144\n0,1\n", "quote"},
      {"bom_inside", "time,\xEF\xBB\xBF" "144\n0,1\n", "\\xEF"},
      {"escape_in_header", "time,\x1b[31mred\n0,1\n", "\\x1B"},
  };
  for (const auto& c : cases) {
    write_file(std::string(c.name) + ".csv", c.text);
    const ProgramResult r = run({"play", ombrisk, "--timeline", path(std::string(c.name) + ".csv"), "-o", path("frames")});
    EXPECT_EQ(r.exit_code, 1) << c.name << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << c.name << ": stderr should name \"" << c.mentions << "\": " << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << c.name << ": a raw escape reached the terminal";
    EXPECT_FALSE(fs::exists(scratch / "frames")) << c.name;
  }
  const ProgramResult r =
      run({"play", ombrisk, "--timeline", path("fifo.csv"), "-o", path("frames")});
  EXPECT_EQ(r.exit_code, 1) << "a FIFO as timeline: " << r.err;
  EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
}

TEST_F(Timelines, TheAnimationHoldsEachFrameUntilTheNextRowsTime) {
  write_file("times.csv", "time,144\n0,0\n0.25,4000\n1.0,8000\n3.5,16000\n");
  const ProgramResult r = run({"play", ombrisk, "--timeline", path("times.csv"), "--animation", path("anim.png"),
                                       "-o", path("frames")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string b = read_whole(path("anim.png"));
  std::vector<uint32_t> delays_ms;
  for (size_t at = 8; at + 12 <= b.size(); at += 12 + be32(b, at)) {
    if (b.compare(at + 4, 4, "fcTL") != 0) continue;
    const uint32_t numerator = uint32_t(uint8_t(b[at + 28])) << 8 | uint8_t(b[at + 29]);
    const uint32_t denominator = uint32_t(uint8_t(b[at + 30])) << 8 | uint8_t(b[at + 31]);
    delays_ms.push_back(numerator * 1000 / denominator);
  }
  // The last row is held as long as the one before it.
  EXPECT_EQ(delays_ms, (std::vector<uint32_t>{250, 750, 2500, 2500}));
  EXPECT_EQ(frames("frames").size(), 4u);
}

}  // namespace
