// gauge-bench doing its work: the pictures it writes are whole PNG files of the gauge's size,
// the text commands print the gauge's tree and values, and every command answers --help.
#include <cairo.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <filesystem>
#include <set>

#include "tests/support/bench_program_test.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

// The defaults stand for a file that is not a PNG: a reader that gives up early returns valid
// false and a size of 0 x 0, so the size checks fail too.
struct PngSize {
  bool valid = false;
  uint32_t width = 0, height = 0;
};

// The size in a PNG file's header, and whether the file is a whole PNG (signature, header
// chunk, and the end chunk as its last twelve bytes).
PngSize png_size(const std::string& path) {
  // The path is read whole into memory because both ends of the file are looked at.
  const std::string b = read_whole(path);
  PngSize s;
  // 45 bytes is the least a PNG can take here: 8 of signature, 25 of header chunk (length 4, type
  // 4, data 13, checksum 4) and 12 of end chunk. The length is tested first, so the fixed offsets
  // read below lie inside the string. The header chunk's type stands at 12, after the signature
  // and the chunk's length.
  if (b.size() < 45 || b.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || b.compare(12, 4, "IHDR") != 0) return s;
  // PNG numbers are big-endian. Each char goes through uint8_t first, since a signed char of 0x80
  // or more would otherwise fill the upper bits with ones. The bytes 00 00 01 37 give 256 + 55 =
  // 311.
  const auto be32 = [&](size_t at) {
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
           uint8_t(b[at + 3]);
  };
  s.width = be32(16);
  s.height = be32(20);
  // The end chunk is length, type and checksum, 4 bytes each, so its type begins 8 bytes before
  // the end. A file cut short, or with bytes after the end chunk, is reported as not valid, though
  // its width and height are still filled in. Checksums and pixel data are not looked at.
  s.valid = b.compare(b.size() - 8, 4, "IEND") == 0;
  return s;
}

class GaugeBenchCommands : public BenchProgramTest {
 protected:
  // Built anew for each test, since googletest makes a fresh fixture object for every one.
  std::string dravel = test_paths::module_path("Dravel");
};

TEST_F(GaugeBenchCommands, RenderWritesAWholePictureOfTheGaugesSizeAndNothingElse) {
  const ProgramResult r = run({"render", dravel, "--set", "138=7500", "--night", "-o", path("dravel.png")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const PngSize s = png_size(path("dravel.png"));
  EXPECT_TRUE(s.valid) << "not a whole PNG file";
  // The dial is 302 x 302 and the root static stands at (9, 0).
  EXPECT_EQ(s.width, 311u);
  EXPECT_EQ(s.height, 302u);
  // The listing takes in the whole scratch directory, so a second file of any name makes the
  // comparison fail.
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(scratch)) files.push_back(e.path().filename().string());
  EXPECT_EQ(files, std::vector<std::string>{"dravel.png"}) << "temporary files left beside the picture";
}

TEST_F(GaugeBenchCommands, SweepAndPlayWriteTheirSheetAndOneFramePerRow) {
  ProgramResult r =
      run({"sweep", dravel, "--var", "138", "--from", "0", "--to", "12000", "--steps", "7", "-o", path("sheet.png")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const PngSize sheet = png_size(path("sheet.png"));
  EXPECT_TRUE(sheet.valid);
  // Seven frames in three columns fill rows of 3, 3 and 1. The sheet must be strictly wider than
  // 933 and taller than 906 pixels, the bare frames' extent, so space beyond the frames is
  // expected without fixing how much.
  EXPECT_GT(sheet.width, 3 * 311u) << "7 frames should stand in 3 columns";
  EXPECT_GT(sheet.height, 3 * 302u) << "7 frames should stand in 3 rows";

  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before play opens it. The third row leaves the token's field empty on purpose.
  std::ofstream(path("timeline.csv")) << "time,138\n0,0\n0.5,2500\n1.0,\n1.5,12000\n";
  r = run({"play", dravel, "--timeline", path("timeline.csv"), "-o", path("frames")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> frames;
  for (const auto& e : fs::directory_iterator(scratch / "frames")) frames.push_back(e.path().filename().string());
  // A directory is listed in no set order. The frame numbers are padded with zeros, so sorting the
  // names as text puts them in row order.
  std::sort(frames.begin(), frames.end());
  EXPECT_EQ(frames,
            (std::vector<std::string>{"frame_00000.png", "frame_00001.png", "frame_00002.png", "frame_00003.png"}));
  // The empty field keeps 2500: frames 1 and 2 are the same picture.
  EXPECT_EQ(read_whole(path("frames/frame_00001.png")), read_whole(path("frames/frame_00002.png")));
  // Without this, a play that drew the same picture for every row would pass the comparison above.
  EXPECT_NE(read_whole(path("frames/frame_00000.png")), read_whole(path("frames/frame_00001.png")));
}

// The pixels of a PNG file as cairo's reader (libpng) decodes them, opaque words made whole.
std::vector<uint32_t> decoded_pixels(const std::string& path) {
  // cairo returns a surface even when the file cannot be read, with the error in its status. It is
  // therefore destroyed on both paths, and a failure shows to the caller as an empty vector.
  cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
  std::vector<uint32_t> pixels;
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
    // A row may be padded beyond 4 bytes a pixel, so rows are stepped by the stride and not by the
    // width.
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        uint32_t word;
        std::memcpy(&word, cairo_image_surface_get_data(surface) + y * stride + 4 * x, 4);
        // In cairo's format without alpha the top byte is undefined. Setting it to 0xFF in every
        // word lets two decodings be compared, and leaves alpha out of the comparison.
        pixels.push_back(word | 0xFF000000u);
      }
  }
  cairo_surface_destroy(surface);
  return pixels;
}

// --png-level trades the files' size for the encoding's time and never changes a pixel: render's
// picture and play's frames are smaller at a higher level, larger at none.
TEST_F(GaugeBenchCommands, ThePngLevelChangesTheSizeAndNeverThePixels) {
  const std::string kestrune = test_paths::module_path("Kestrune");
  // The first row holds the same values that render is given below (78 at 5, 83 at 45), which is
  // what allows frame_00000 to be compared with render's picture.
  std::ofstream(path("timeline.csv")) << "time,78,83\n0,5,45\n0.5,-10,120\n";
  std::vector<size_t> picture_sizes, frame_sizes;
  std::vector<uint32_t> pixels;
  for (const char* level : {"0", "", "12"}) {
    const std::string picture = path(std::string("render") + level + ".png");
    std::vector<std::string> args{"render", kestrune, "--set", "78=5", "--set", "83=45", "-o", picture};
    const std::string frames = path(std::string("frames") + level);
    std::vector<std::string> play{"play", kestrune, "--timeline", path("timeline.csv"), "-o", frames};
    // The option is left out when the level's text is empty, so that round runs at the program's
    // own default level.
    if (*level) {
      args.insert(args.end(), {"--png-level", level});
      play.insert(play.end(), {"--png-level", level});
    }
    ProgramResult r = run(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = run(play);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    picture_sizes.push_back(read_whole(picture).size());
    frame_sizes.push_back(read_whole(frames + "/frame_00001.png").size());
    // The first round's picture becomes the reference for all later ones. The check that it is not
    // empty matters: two files that both failed to decode would give equal, empty vectors.
    if (pixels.empty()) pixels = decoded_pixels(picture);
    EXPECT_FALSE(pixels.empty()) << picture << " does not decode";
    EXPECT_EQ(decoded_pixels(picture), pixels) << "render at level \"" << level << "\"";
    EXPECT_EQ(decoded_pixels(frames + "/frame_00000.png"), pixels) << "play's first row at level \"" << level << "\"";
  }
  // The sizes stand in the order of the loop's levels, so each must be strictly smaller than the
  // one before it. Equal sizes fail, which would show the option being ignored.
  EXPECT_GT(picture_sizes[0], picture_sizes[1]);
  EXPECT_GT(picture_sizes[1], picture_sizes[2]);
  EXPECT_GT(frame_sizes[0], frame_sizes[1]);
  EXPECT_GT(frame_sizes[1], frame_sizes[2]);
}

// A quantity's name stands for its token wherever a token is typed: the pictures are the same.
TEST_F(GaugeBenchCommands, AQuantitysNameSetsAndSweepsItsToken) {
  const std::string kestrune = test_paths::module_path("Kestrune");
  // Each pair differs just in how the token is written. Fuel_Flow, against the "fuel flow" that
  // sample prints, also covers capitals and an underscore in place of the space.
  const struct {
    std::vector<std::string> by_number, by_name;
  } cases[] = {
      {{"render", dravel, "--set", "138=2500"}, {"render", dravel, "--set", "Fuel_Flow=2500"}},
      {{"render", kestrune, "--set", "78=12", "--set", "80=-20"},
       {"render", kestrune, "--set", "pitch=12", "--set", "bank=-20"}},
      {{"sweep", kestrune, "--var", "83", "--from", "0", "--to", "90", "--steps", "3"},
       {"sweep", kestrune, "--var", "heading", "--from", "0", "--to", "90", "--steps", "3"}},
  };
  for (const auto& c : cases) {
    // The cases are const and carry no output path, so each run works on a copy with its own -o; a
    // shared path would leave one file to compare with itself.
    std::vector<std::string> number = c.by_number, name = c.by_name;
    number.insert(number.end(), {"-o", path("number.png")});
    name.insert(name.end(), {"-o", path("name.png")});
    const ProgramResult a = run(number), b = run(name);
    ASSERT_EQ(a.exit_code, 0) << a.err;
    ASSERT_EQ(b.exit_code, 0) << b.err;
    EXPECT_EQ(b.err, "");
    // The files are compared inside EXPECT_TRUE because EXPECT_EQ would print both PNG files'
    // bytes on a failure.
    EXPECT_TRUE(read_whole(path("number.png")) == read_whole(path("name.png"))) << c.by_name.back();
  }
}

TEST_F(GaugeBenchCommands, InfoAndSampleTellTheTreeAndTheValuesShown) {
  ProgramResult r = run({"info", dravel});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (const char* expected :
       {"gauge: SDK.FUEL", "static \"static\": bitmap 0x1000 (302x302), position (9, 0) on the gauge's canvas",
        "needle \"static/needle[0]\": bitmap 0x2000 (112x25), position (150, 150) in bitmap 0x1000, flags 0x3",
        "pivot pixel (6, 12) in bitmap 0x2000", "dial table, 4 points in bitmap 0x1000:",
        "token 138, callback module+", "0@(41,178) 2500@(119,47) 5000@(246,93) 10000@(241,221)", "bitmap 0x1030"})
    EXPECT_NE(r.out.find(expected), std::string::npos) << "info should print \"" << expected << "\":\n" << r.out;
  // The routines in the order the gauge header holds them.
  const size_t routines = r.out.find("routines:");
  // The search starts at the heading, and each routine must be found beyond the one before it. If
  // the heading is absent, the search starts at npos, finds nothing, and every routine fails.
  size_t previous = routines;
  for (const char* routine : {"gauge_query", "gauge_install", "gauge_initialize", "gauge_update", "gauge_generate",
                              "gauge_draw", "gauge_kill"}) {
    // The leading space keeps a routine from matching as the tail of a longer name. The offset
    // after "module+" is left unchecked, as it may change from build to build.
    const size_t at = r.out.find(std::string(" ") + routine + " module+", routines);
    EXPECT_TRUE(at != std::string::npos && at > previous) << routine << " out of the header's order:\n" << r.out;
    previous = at;
  }

  // One value above the needle's scale and one below it: 12000 is held at 10000 and -5 at 0, while
  // the sampled value is still reported as it was set.
  r = run({"sample", dravel, "--set", "138=12000"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("token 138, sampled 12000, shown 10000"), std::string::npos) << r.out;
  r = run({"sample", dravel, "--set", "138=-5"});
  EXPECT_NE(r.out.find("token 138, sampled -5, shown 0"), std::string::npos) << r.out;
  // Each readout's string callback is given the value its first variable shows.
  r = run({"sample", test_paths::module_path("Kestrune"), "--set", "61=87.9", "--set", "73=-12345.6"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // 87.9 becomes 87, cut and not rounded, and is padded on the left to four characters. In the
  // next check -12345.6 is held at -9999.
  EXPECT_NE(r.out.find("static/string[1] text: \"  87\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("static/string[2] text: \"-9999\""), std::string::npos) << r.out;
}

TEST_F(GaugeBenchCommands, SampleSetsTheNamedCellAndTellsWhichVariantIsDrawn) {
  const std::string ombrisk = test_paths::module_path("Ombrisk");
  // Bit 30 (0x40000000) of the flags hides an element and the other bits stay as they are: the lit
  // icon goes from 0x00000005 to 0x40000005. Each variant lies beneath the other in the tree, yet
  // in the second case the unlit icon is drawn under a hidden lit one, so hiding an element does
  // not hide its children.
  const struct {
    const char* cell;
    std::vector<std::string> lines;
  } cases[] = {
      {"itt2_on=1",
       {"#1 static/icon[0]:lit flags 0x00000005, drawn", "#2 static/icon[0]:lit/icon[0]:unlit flags 0x40000001, hidden",
        "#3 static/icon[0]:lit/icon[0]:unlit/needle[0]:lit flags 0x00000007, drawn",
        "#4 static/icon[0]:lit/icon[0]:unlit/needle[0]:lit/needle[0]:unlit flags 0x40000003, hidden",
        "named cell \"itt2_on\": 1"}},
      {"itt2_on=0",
       {"#0 static flags 0x00000001, drawn", "#1 static/icon[0]:lit flags 0x40000005, hidden",
        "#2 static/icon[0]:lit/icon[0]:unlit flags 0x00000001, drawn",
        "#3 static/icon[0]:lit/icon[0]:unlit/needle[0]:lit flags 0x40000007, hidden",
        "#4 static/icon[0]:lit/icon[0]:unlit/needle[0]:lit/needle[0]:unlit flags 0x00000003, drawn",
        "named cell \"itt2_on\": 0"}},
  };
  for (const auto& c : cases) {
    const ProgramResult r = run({"sample", ombrisk, "--named", c.cell});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The line break is part of the text looked for, so a line that goes on after the expected
    // words, such as a value of 10 where 1 is expected, does not match.
    for (const std::string& line : c.lines)
      EXPECT_NE(r.out.find(line + "\n"), std::string::npos) << c.cell << ": expected \"" << line << "\" in:\n" << r.out;
  }
  const ProgramResult r = run({"sample", dravel, "--named", "itt2_on=1"});
  EXPECT_NE(r.exit_code, 0) << "Dravel registers no named cell";
  EXPECT_NE(r.err.find("itt2_on"), std::string::npos) << r.err;
}

TEST_F(GaugeBenchCommands, EveryCommandAnswersHelpOnStdout) {
  for (const char* command : {"info", "sample", "render", "sweep", "play", "panel"}) {
    const ProgramResult r = run({command, "--help"});
    EXPECT_EQ(r.exit_code, 0) << command << ": " << r.err;
    // rfind from position 0 can match at the very start alone, so this asks whether the output
    // begins with the usage line.
    EXPECT_EQ(r.out.rfind(std::string("usage: gauge-bench ") + command, 0), 0u)
        << command << " --help printed: " << r.out;
  }
  const ProgramResult r = run({"--help"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("commands:"), std::string::npos) << r.out;
}

TEST_F(GaugeBenchCommands, HelpCommandTellsTheSameAsTheCommandsOwnHelp) {
  for (const char* command : {"info", "sample", "render", "sweep", "play", "panel"}) {
    const ProgramResult own = run({command, "--help"});
    const ProgramResult help = run({"help", command});
    EXPECT_EQ(help.exit_code, 0) << command << ": " << help.err;
    EXPECT_EQ(help.out, own.out) << "gauge-bench help " << command;
  }
  const ProgramResult general = run({"help"});
  EXPECT_EQ(general.exit_code, 0);
  EXPECT_EQ(general.out, run({"--help"}).out);
  const ProgramResult unknown = run({"help", "frobnicate"});
  // A name that is no command gives exit code 2, the same code as the refused sweep in the last
  // test.
  EXPECT_EQ(unknown.exit_code, 2);
  EXPECT_NE(unknown.err.find("frobnicate"), std::string::npos) << unknown.err;
}

TEST_F(GaugeBenchCommands, VersionNamesTheProjectVersionAndTheCommit) {
  const ProgramResult r = run({"--version"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("gauge-bench " GAUGE_PROJECT_VERSION " (commit ", 0), 0u) << r.out;
  EXPECT_EQ(r.out.back(), '\n');
  // The same line with nothing after "commit " is the shortest the checks above would accept, so a
  // longer output means that something stands there.
  EXPECT_GT(r.out.size(), std::string("gauge-bench " GAUGE_PROJECT_VERSION " (commit )\n").size()) << "no commit named";
}

}  // namespace

namespace {

// Each element's path is its kind and its place in its parent's child list, from the root, with
// the lighting variant (the one carrying image-flag bit 2 is lit) where the tree holds both; info
// and sample name every element alike.
TEST_F(GaugeBenchCommands, SampleJsonIsOneDocumentWithOnePathPerElement) {
  const struct {
    const char* module;
    std::vector<std::string> args;
    const char* gauge;
    std::vector<std::string> paths;
  } cases[] = {
      {"Dravel", {"--set", "138=12000"}, "SDK.FUEL", {"static", "static/needle[0]"}},
      {"Kestrune",
       {"--set", "61=87.9", "--set", "78=nan"},
       "v62_Kestrune",
       {"static", "static/sprite[0]", "static/string[1]", "static/string[2]", "static/moving_image[3]"}},
      {"Ombrisk",
       {"--named", "itt2_on=1"},
       "KMV PT67R ITT 1",
       {"static", "static/icon[0]:lit", "static/icon[0]:lit/icon[0]:unlit",
        "static/icon[0]:lit/icon[0]:unlit/needle[0]:lit",
        "static/icon[0]:lit/icon[0]:unlit/needle[0]:lit/needle[0]:unlit"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"sample", test_paths::module_path(c.module), "--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramResult r = run(args);
    ASSERT_EQ(r.exit_code, 0) << c.module << ": " << r.err;
    // With exceptions turned off, bad input gives a discarded value, and the assertion can print
    // what the program wrote. Text after the first document also counts as bad input.
    const nlohmann::json doc = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << c.module << ": not one JSON document:\n" << r.out;
    EXPECT_EQ(doc.value("gauge", ""), c.gauge);
    std::vector<std::string> paths;
    for (const auto& e : doc.at("elements")) paths.push_back(e.at("path").get<std::string>());
    EXPECT_EQ(paths, c.paths) << c.module;
    // info is run without the settings given to sample, so equal paths show that the names do not
    // depend on the values or on which variant is hidden.
    const ProgramResult info = run({"info", test_paths::module_path(c.module), "--json"});
    ASSERT_EQ(info.exit_code, 0) << c.module << ": " << info.err;
    const nlohmann::json described = nlohmann::json::parse(info.out);
    std::vector<std::string> info_paths;
    for (const auto& e : described.at("elements")) info_paths.push_back(e.at("path").get<std::string>());
    EXPECT_EQ(info_paths, c.paths) << c.module << ": info names the elements as sample does";
  }

  // The exit code is not looked at here: output that is not JSON makes parse throw, which fails
  // the test.
  const auto sample = [&](const char* module, std::vector<std::string> more) {
    std::vector<std::string> args = {"sample", test_paths::module_path(module), "--json"};
    args.insert(args.end(), more.begin(), more.end());
    return nlohmann::json::parse(run(args).out);
  };
  // Held by value, since the document it is taken from is a temporary gone at the end of the
  // statement. The references further down are sound because they point into kestrune, which lives
  // on.
  const nlohmann::json fuel = sample("Dravel", {"--set", "138=12000"}).at("elements").at(1).at("variables").at(0);
  // The whole object is compared, so a missing key or an additional one fails as well as a wrong
  // value.
  EXPECT_EQ(fuel, (nlohmann::json{{"role", "variable"},
                                  {"token", 138},
                                  {"quantity", "fuel flow"},
                                  {"unit", "lb/h"},
                                  {"sampled", 12000.0},
                                  {"shown", 10000.0}}));
  const nlohmann::json kestrune =
      sample("Kestrune", {"--set", "61=87.9", "--set", "78=nan", "--set", "80=inf", "--set", "73=-inf"});
  const nlohmann::json& pitch = kestrune.at("elements").at(1).at("variables").at(0);
  EXPECT_EQ(pitch.at("sampled"), "nan") << "a NaN is written as the string nan: " << pitch;
  EXPECT_EQ(pitch.at("shown"), -43.0) << "the ladder holds a NaN at its lower limit";
  const nlohmann::json& bank = kestrune.at("elements").at(1).at("variables").at(1);
  EXPECT_EQ(bank.at("sampled"), "inf") << bank;
  EXPECT_EQ(bank.at("shown"), "inf") << "the turn takes the sampled value: " << bank;
  // Elements are counted from the root in the order of the paths above, so 3 is static/string[2],
  // and the 2 used below is static/string[1].
  const nlohmann::json& right = kestrune.at("elements").at(3).at("variables").at(0);
  EXPECT_EQ(right.at("sampled"), "-inf") << right;
  EXPECT_EQ(kestrune.at("elements").at(2).at("text"), "  87");
  const nlohmann::json ombrisk = sample("Ombrisk", {"--named", "itt2_on=1"});
  // The explicit array call keeps the nested braces from being read as something other than a list
  // holding one object.
  EXPECT_EQ(ombrisk.at("named_cells"), (nlohmann::json::array({{{"name", "itt2_on"}, {"value", 1}}})));
  EXPECT_EQ(ombrisk.at("elements").at(2).at("drawn"), false);
}

TEST_F(GaugeBenchCommands, ATokenNoElementReadsIsAOneLineWarningNamingTheTokensRead) {
  // The second case gives 999 before 83 and expects "83, 999": the unread tokens are gathered into
  // one warning in ascending order, not in the order typed.
  const struct {
    std::vector<std::string> args;
    const char* names;
  } cases[] = {
      {{"render", dravel, "--set", "999=5", "--set", "138=1", "-o", path("fuel.png")},
       "no element reads token 999; the tokens read are 138 (fuel flow, lb/h)"},
      {{"sample", dravel, "--set", "999=5", "--set", "83=1"}, "no element reads token 83, 999;"},
      {{"sweep", dravel, "--var", "144", "--from", "0", "--to", "1", "--steps", "2", "-o", path("sheet.png")},
       "no element reads token 144;"},
  };
  for (const auto& c : cases) {
    const ProgramResult r = run(c.args);
    EXPECT_EQ(r.exit_code, 0) << c.args[0] << ": " << r.err;
    // One line break in all of the error output means one warning, however many tokens went
    // unread; the command still succeeds.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(c.names), std::string::npos) << r.err;
  }
  const ProgramResult quiet = run({"render", dravel, "--set", "138=1", "-o", path("fuel.png")});
  EXPECT_EQ(quiet.err, "") << "a token the gauge reads needs no warning";
}

TEST_F(GaugeBenchCommands, ASweepTooLargeForOneSheetIsRefusedWithHowToSplitIt) {
  const ProgramResult r = run({"sweep", test_paths::module_path("Kestrune"), "--var", "83", "--from", "0", "--to",
                               "360", "--steps", "1000", "-o", path("sheet.png")});
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_NE(r.err.find("13288 x 15848 pixels"), std::string::npos) << r.err;
  // Four runs of 250 make up the 1000 steps asked for.
  EXPECT_NE(r.err.find("split the sweep into 4 runs of at most 250 --steps"), std::string::npos) << r.err;
  // The refusal must come before anything is written under the output's name.
  EXPECT_FALSE(fs::exists(scratch / "sheet.png"));
}

}  // namespace
