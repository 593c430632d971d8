// Timelines as people write them, played by gauge-bench: the same frames whatever the spelling
// (byte-order mark, CRLF, quotes, standard input), errors that name the row, frames held for
// their time in the animation, and files that are not regular refused instead of waited on; and
// the rows as the reader holds them, compactly, giving back every value as the file had it.
#include "bench/view/timeline.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>

#include "tests/support/bench_program_test.h"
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
    for (const auto& e : fs::directory_iterator(scratch / dir))
      all[e.path().filename().string()] = read_whole(e.path());
    return all;
  }

  std::string ombrisk = test_paths::module_path("Ombrisk");
};

TEST_F(Timelines, EverySpellingOfOneTimelineGivesTheSameFrames) {
  const std::string plain = "time,144,itt2_on\n0,0,0\n0.5,8000,\n1,16384,1\n";
  write_file("plain.csv", plain);
  ASSERT_EQ(run({"play", ombrisk, "--timeline", path("plain.csv"), "-o", path("plain")}).exit_code, 0);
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
      // As spreadsheets export it: semicolons or tabs, decimal commas, "Time", quantities by name.
      {"semicolons", "Time;144;itt2_on\r\n0;0;0\r\n0,5;8000;\r\n1;16384;1\r\n"},
      {"tabs", "TIME\tturbine temperature\titt2_on\n0\t0\t0\n0,5\t8000,0\t\n1\t16384\t1\n"},
      {"quantity_with_unit", "time,Turbine_Temperature (host units),\"itt2_on\"\n0,0,0\n0.5,8000,\n1,16384,1\n"},
      {"milliseconds", "time_ms,144,itt2_on\n0,0,0\n500,8000,\n1000,16384,1\n"},
      // A spreadsheet's used range past the data: empty columns after the last, rows of separators.
      {"used_range", "Time;144;itt2_on;;\r\n0;0;0;;\r\n0,5;8000;;;\r\n;;;;\r\n1;16384;1;;\r\n;;;;\r\n"},
  };
  for (const auto& s : spellings) {
    write_file(std::string(s.name) + ".csv", s.text);
    const ProgramResult r =
        run({"play", ombrisk, "--timeline", path(std::string(s.name) + ".csv"), "-o", path(s.name)});
    EXPECT_EQ(r.err, "") << s.name;
    ASSERT_EQ(r.exit_code, 0) << s.name << ": " << r.err;
    EXPECT_TRUE(frames(s.name) == expected) << s.name << ": other frames than the plain timeline's";
  }
  const ProgramResult piped = run({"play", ombrisk, "--timeline", "-", "-o", path("piped")}, path("crlf.csv"));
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
      {"bom_inside",
       "time,\xEF\xBB\xBF"
       "144\n0,1\n",
       "\\xEF"},
      {"escape_in_header", "time,\x1b[31mred\n0,1\n", "\\x1B"},
      // What cannot be read says how the fields were read.
      {"not_time_semicolons", "Zeit;144\n0;1\n", "\"Zeit\" (read with semicolons between fields"},
      {"row_too_long_tabs", "time\t144\n0\t1\t2\n", "fields separated by tabs"},
      {"decimal_commas_between_commas", "time,144\n0,1,5\n", "decimal commas need semicolons or tabs"},
      {"row_of_the_time_alone", "time,144\n0,1\n1\n", "line 3 (row 2): 1 field where the header has 2"},
      {"value_in_an_unnamed_column", "time;144;\n0;1;5\n",
       "line 2 (row 1): column 3 holds \"5\" but has no name in the header"},
      {"unnamed_column_between", "time;;144\n0;1;5\n", "column 2 has no name"},
      {"two_commas_in_a_number", "time;144\n0;1,000,5\n", "\"1,000,5\" is not a number"},
      {"unknown_time_unit", "time (h),144\n0,1\n", "names the unit \"h\"; times are in s, ms or min"},
      {"quantity_in_another_unit", "time,turbine temperature (K)\n0,1\n",
       "reads turbine temperature in host units, not K"},
      {"quantity_and_token", "time,144,Turbine Temperature\n0,1,2\n",
       "column 3 \"Turbine Temperature\" names the variable that column 2 \"144\" names"},
  };
  for (const auto& c : cases) {
    write_file(std::string(c.name) + ".csv", c.text);
    const ProgramResult r =
        run({"play", ombrisk, "--timeline", path(std::string(c.name) + ".csv"), "-o", path("frames")});
    EXPECT_EQ(r.exit_code, 1) << c.name << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.mentions), std::string::npos)
        << c.name << ": stderr should name \"" << c.mentions << "\": " << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << c.name << ": a raw escape reached the terminal";
    EXPECT_FALSE(fs::exists(scratch / "frames")) << c.name;
  }
  const ProgramResult r = run({"play", ombrisk, "--timeline", path("fifo.csv"), "-o", path("frames")});
  EXPECT_EQ(r.exit_code, 1) << "a FIFO as timeline: " << r.err;
  EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
}

TEST_F(Timelines, TheAnimationHoldsEachFrameUntilTheNextRowsTime) {
  write_file("times.csv", "time,144\n0,0\n0.25,4000\n1.0,8000\n3.5,16000\n");
  const ProgramResult r =
      run({"play", ombrisk, "--timeline", path("times.csv"), "--animation", path("anim.png"), "-o", path("frames")});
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

// The same times in milliseconds, said in the header or by --time-unit, hold the frames as long;
// times that look like milliseconds but say nothing are read as seconds with a warning.
TEST_F(Timelines, TimesInMillisecondsAreReadAsTheHeaderOrTheOptionSays) {
  write_file("seconds.csv", "time,144\n0,0\n0.25,4000\n1.0,8000\n3.5,16000\n");
  write_file("header_ms.csv", "time (ms),144\n0,0\n250,4000\n1000,8000\n3500,16000\n");
  write_file("plain_ms.csv", "time,144\n0,0\n250,4000\n1000,8000\n3500,16000\n");
  ASSERT_EQ(run({"play", ombrisk, "--timeline", path("seconds.csv"), "--animation", path("s.png"), "-o", path("s")})
                .exit_code,
            0);
  const std::string expected = read_whole(path("s.png"));
  const struct {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"header", {"--timeline", path("header_ms.csv")}},
      {"option", {"--timeline", path("plain_ms.csv"), "--time-unit", "ms"}},
      {"header and option agreeing", {"--timeline", path("header_ms.csv"), "--time-unit", "ms"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"play", ombrisk};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--animation", path("a.png"), "-o", path("a")});
    const ProgramResult r = run(args);
    ASSERT_EQ(r.exit_code, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_TRUE(read_whole(path("a.png")) == expected) << c.name << ": the animation holds its frames otherwise";
    fs::remove_all(scratch / "a");
  }
  const ProgramResult unsaid = run({"play", ombrisk, "--timeline", path("plain_ms.csv"), "-o", path("unsaid")});
  EXPECT_EQ(unsaid.exit_code, 0) << unsaid.err;
  EXPECT_NE(unsaid.err.find("warning: the times of"), std::string::npos) << unsaid.err;
  EXPECT_NE(unsaid.err.find("--time-unit ms"), std::string::npos) << unsaid.err;
  const ProgramResult disagreeing =
      run({"play", ombrisk, "--timeline", path("header_ms.csv"), "--time-unit", "s", "-o", path("disagreeing")});
  EXPECT_EQ(disagreeing.exit_code, 2) << disagreeing.err;
  EXPECT_NE(disagreeing.err.find("gives its times in ms"), std::string::npos) << disagreeing.err;
  // Held for over 65.535 s, which an animated PNG cannot: the timeline's fault, exit 1.
  const ProgramResult too_long =
      run({"play", ombrisk, "--timeline", path("plain_ms.csv"), "--animation", path("long.png"), "-o", path("long")});
  EXPECT_EQ(too_long.exit_code, 1) << too_long.err;
  EXPECT_NE(too_long.err.find("--time-unit ms"), std::string::npos) << too_long.err;
}

// A track gives back each row's value bit for bit (NaN, -0 and 0 apart), whether it holds runs,
// has turned plain part way, or is plain from the start.
TEST(TimelineTrack, GivesBackEveryRowsValueHoweverItIsHeld) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* what;
    std::function<double(size_t)> value;
    size_t rows;
  } cases[] = {
      {"one value repeated", [](size_t) { return 4800.0; }, 100000},
      {"runs of every length", [](size_t r) { return double(size_t(std::sqrt(double(r)))); }, 50000},
      {"a new value every row, plain once most rows are runs", [](size_t r) { return r * 0.5; }, 5000},
      {"repeats, then a new value every row", [](size_t r) { return r < 3000 ? 1.0 : double(r); }, 9000},
      {"NaN, -0 and 0 in turn", [nan](size_t r) { return r % 3 == 0   ? nan
                                                         : r % 3 == 1 ? -0.0
                                                                      : 0.0; }, 6000},
      {"NaN runs", [nan](size_t r) { return r % 100 < 50 ? nan : 1.0; }, 5000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bench::cli::TimelineTrack track;
    for (size_t r = 0; r < c.rows; ++r) track.append(c.value(r));
    track.shrink();
    ASSERT_EQ(track.size(), c.rows);
    for (size_t r = 0; r < c.rows; ++r)
      ASSERT_EQ(std::bit_cast<uint64_t>(track.at(r)), std::bit_cast<uint64_t>(c.value(r))) << "row " << r;
    EXPECT_THROW(track.at(c.rows), bench::BenchError);
  }
}

// The reader keeps a row's value for every empty field, and holds a file of repeating rows in
// next to nothing: here 2,000,000 rows in runs, not 16 bytes a row.
TEST(TimelineTrack, TheReaderHoldsRepeatsInRunsAndFillsEmptyFields) {
  std::string text = "time,138,itt2_on\n0,100,1\n0.5,,\n1,200,\n1,,0\n";
  for (int i = 0; i < 2000000; ++i) text += "2,,\n";
  const bench::cli::Timeline t = bench::cli::parse_timeline(text, "test.csv");
  ASSERT_EQ(t.row_count(), 2000004u);
  const double expected[][3] = {{0, 100, 1}, {0.5, 100, 1}, {1, 200, 1}, {1, 200, 0}, {2, 200, 0}};
  for (size_t r = 0; r < 5; ++r) {
    EXPECT_EQ(t.time(r), expected[r][0]) << "row " << r;
    EXPECT_EQ(t.value(r, 0), expected[r][1]) << "row " << r;
    EXPECT_EQ(t.value(r, 1), expected[r][2]) << "row " << r;
  }
  EXPECT_EQ(t.time(t.row_count() - 1), 2.0);
  EXPECT_EQ(t.value(t.row_count() - 1, 0), 200.0);
  EXPECT_LT(t.bytes(), 4096u) << "repeating rows are held one by one";
}

}  // namespace
