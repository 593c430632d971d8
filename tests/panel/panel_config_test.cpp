// panel.cfg read from real files: a table of gauge lines with the placement each gives or the
// error it makes, and the sections, keys and encodings panel builders write.
#include "bench/view/panel_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/sys/bench_error.h"

namespace {

using bench::BenchError;
using bench::cli::PanelConfig;
using bench::cli::read_panel_config;

class PanelConfigFile : public testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("panel_config_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::string write(const std::string& text) const {
    const std::string path = (dir / "panel.cfg").string();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return path;
  }
  // The message of the error reading `text` makes, or "" if it reads.
  std::string error_of(const std::string& text) const {
    try {
      read_panel_config(write(text));
    } catch (const BenchError& e) {
      return e.what();
    }
    return "";
  }

  std::filesystem::path dir;
};

struct Placement {
  std::string module, gauge;
  int x, y;
  std::optional<int> w = {}, h = {};
};

struct LineCase {
  const char* what;
  std::string line;                 // the third line of the file, after "[Window00]" and "size_mm=800,600"
  std::optional<Placement> placed;  // or the error:
  std::string error = {};           // a part of the message after "panel.cfg:3: "
};

const std::vector<LineCase> line_cases = {
    {"as the install section writes it", "gauge00=Dravel!SDK.FUEL, 10,10", Placement{"Dravel", "SDK.FUEL", 10, 10}},
    {"a name with spaces", "gauge02=Ombrisk!KMV PT67R ITT 1, 740,10", Placement{"Ombrisk", "KMV PT67R ITT 1", 740, 10}},
    {"spaces around = , and !", "  gauge00 =  Ombrisk ! KMV PT67R ITT 1 ,  740 ,\t10  ",
     Placement{"Ombrisk", "KMV PT67R ITT 1", 740, 10}},
    {"key in capitals", "GAUGE00=Kestrune!v62_Kestrune,320,10", Placement{"Kestrune", "v62_Kestrune", 320, 10}},
    {"module in another case", "gauge00=dravel!SDK.FUEL,0,0", Placement{"dravel", "SDK.FUEL", 0, 0}},
    {"W only", "gauge00=Dravel!SDK.FUEL, 10,20, 151", Placement{"Dravel", "SDK.FUEL", 10, 20, 151}},
    {"W and H", "gauge00=Dravel!SDK.FUEL, 10,20, 151,100", Placement{"Dravel", "SDK.FUEL", 10, 20, 151, 100}},
    {"a comment after //", "gauge00=Dravel!SDK.FUEL, 10,10 // fuel flow, left",
     Placement{"Dravel", "SDK.FUEL", 10, 10}},
    {"a comment after ;", "gauge00=Dravel!SDK.FUEL, 10,10;,5,5", Placement{"Dravel", "SDK.FUEL", 10, 10}},
    {"partly off the window to the left", "gauge00=Dravel!SDK.FUEL, -40,+7", Placement{"Dravel", "SDK.FUEL", -40, 7}},
    {"leading zeros", "gauge00=Dravel!SDK.FUEL, 007,010", Placement{"Dravel", "SDK.FUEL", 7, 10}},
    {"no X or Y", "gauge00=Dravel!SDK.FUEL", std::nullopt,
     "expected gauge00=MODULE!GAUGE NAME, X, Y[, W[, H]] (no X, Y)"},
    {"no Y", "gauge00=Dravel!SDK.FUEL, 10", std::nullopt, "(no Y)"},
    {"an empty Y", "gauge00=Dravel!SDK.FUEL, 10, ", std::nullopt, "gauge00 Y is empty"},
    {"an empty X between", "gauge00=Dravel!SDK.FUEL, ,10", std::nullopt, "gauge00 X is empty"},
    {"no !", "gauge00=SDK.FUEL, 10,10", std::nullopt, "(no \"!\" between the module and the gauge)"},
    {"no module", "gauge00=!SDK.FUEL, 10,10", std::nullopt, "(no module before \"!\")"},
    {"no gauge name", "gauge00=Dravel! , 10,10", std::nullopt, "(no gauge name after \"!\")"},
    {"nothing at all", "gauge00=", std::nullopt, "(no \"!\""},
    {"too many numbers", "gauge00=Dravel!SDK.FUEL, 1,2,3,4,5", std::nullopt, "(5 numbers after the name)"},
    {"a fraction", "gauge00=Dravel!SDK.FUEL, 10.5,10", std::nullopt, "gauge00 X \"10.5\" is not a whole number"},
    {"a letter O for a zero", "gauge00=Dravel!SDK.FUEL, 10,1O", std::nullopt, "gauge00 Y \"1O\" is not a whole number"},
    {"a unit", "gauge00=Dravel!SDK.FUEL, 10,10,151px", std::nullopt, "gauge00 W \"151px\" is not a whole number"},
    {"a lone sign", "gauge00=Dravel!SDK.FUEL, -,10", std::nullopt, "gauge00 X \"-\" is not a whole number"},
    {"width 0", "gauge00=Dravel!SDK.FUEL, 10,10,0", std::nullopt, "gauge00 W 0 is outside 1 to 16384"},
    {"a negative height", "gauge00=Dravel!SDK.FUEL, 10,10,100,-5", std::nullopt, "gauge00 H -5 is outside 1 to 16384"},
    {"a number past any window", "gauge00=Dravel!SDK.FUEL, 99999999999999999999,10", std::nullopt,
     "gauge00 X 99999999999999999999 is outside -16384 to 16384"},
    {"no key", "=Dravel!SDK.FUEL, 1,1", std::nullopt, "names no key before \"=\""},
    {"no =", "gauge00 Dravel!SDK.FUEL, 1,1", std::nullopt, "is no KEY=VALUE line"},
};

TEST_F(PanelConfigFile, GaugeLinesGiveTheirPlacementOrNameTheirFault) {
  for (const LineCase& c : line_cases) {
    SCOPED_TRACE(c.what);
    const std::string text = "[Window00]\nsize_mm=800,600\n" + c.line + "\n";
    if (!c.placed) {
      const std::string error = error_of(text);
      EXPECT_EQ(error.find((dir / "panel.cfg").string() + ":3: "), 0u) << error;
      EXPECT_NE(error.find(c.error), std::string::npos) << "expected \"" << c.error << "\" in: " << error;
      continue;
    }
    PanelConfig config;
    ASSERT_NO_THROW(config = read_panel_config(write(text)));
    ASSERT_EQ(config.windows.size(), 1u);
    ASSERT_EQ(config.windows[0].gauges.size(), 1u);
    const auto& g = config.windows[0].gauges[0];
    EXPECT_EQ(g.module, c.placed->module);
    EXPECT_EQ(g.gauge, c.placed->gauge);
    EXPECT_EQ(g.x, c.placed->x);
    EXPECT_EQ(g.y, c.placed->y);
    EXPECT_EQ(g.width, c.placed->w);
    EXPECT_EQ(g.height, c.placed->h);
    EXPECT_EQ(g.line, 3);
  }
}

// A whole file as panel builders save it: a byte-order mark, CRLF, comments, sections in other
// cases, a titles section, two windows out of order, keys the bench does not read.
TEST_F(PanelConfigFile, ReadsAWholeFileWithItsWindowsInOrder) {
  const std::string text =
      "\xEF\xBB\xBF// Twin turboprop\r\n"
      "[Window Titles]\r\n"
      "Window00=Main panel\r\n"
      "Window01=Engines\r\n"
      "\r\n"
      "[WINDOW01]\r\n"
      "FILE = engines.bmp\r\n"
      "ident=ENGINES ; the second window\r\n"
      "gauge01=Ombrisk!KMV PT67R ITT 1, 270,10\r\n"
      "gauge00=Ombrisk!KMV PT67R ITT 1, 10,10\r\n"
      "zorder=3\r\n"
      "\r\n"
      "[window00]\r\n"
      "Size_MM=1010,480\r\n"
      "position=7\r\n"
      "visible=1\r\n"
      "window_size_ratio=1.0\r\n"
      "gauge00=Dravel!SDK.FUEL, 10,10, 151\r\n"
      "[Views]\r\n"
      "gauge00=not a gauge line, and no matter\r\n";
  const PanelConfig config = read_panel_config(write(text));
  ASSERT_EQ(config.windows.size(), 2u);
  const auto& main = config.windows[0];
  EXPECT_EQ(main.number, 0);
  EXPECT_EQ(main.line, 13);
  EXPECT_EQ(main.file, "");
  ASSERT_TRUE(main.size_mm);
  EXPECT_EQ(main.size_mm->width, 1010);
  EXPECT_EQ(main.size_mm->height, 480);
  ASSERT_EQ(main.gauges.size(), 1u);
  EXPECT_EQ(main.gauges[0].gauge, "SDK.FUEL");
  EXPECT_EQ(main.gauges[0].line, 18);
  const auto& engines = config.windows[1];
  EXPECT_EQ(engines.number, 1);
  EXPECT_EQ(engines.file, "engines.bmp");
  EXPECT_EQ(engines.file_line, 7);
  EXPECT_FALSE(engines.size_mm);
  EXPECT_EQ(engines.ident, "ENGINES");
  ASSERT_EQ(engines.gauges.size(), 2u);  // in the order of their numbers, the same gauge twice
  EXPECT_EQ(engines.gauges[0].number, 0);
  EXPECT_EQ(engines.gauges[0].x, 10);
  EXPECT_EQ(engines.gauges[1].number, 1);
  EXPECT_EQ(engines.gauges[1].x, 270);
  // position and visible are the host's and accepted quietly; the rest is listed once.
  EXPECT_EQ(bench::cli::unread_keys_note(config),
            config.path + ": note: keys the bench does not read: zorder (line 11), window_size_ratio (line 17)");
  EXPECT_EQ(bench::cli::window_picture_name(config, 0), "window00.png");
  EXPECT_EQ(bench::cli::window_picture_name(config, 1), "ENGINES.png");
}

TEST_F(PanelConfigFile, SectionsAndWindowKeysNameTheirFault) {
  const struct {
    const char* what;
    std::string text;
    int line;
    std::string error;
  } cases[] = {
      {"no window", "[Window Titles]\nWindow00=Main\n", 0, "no [WindowNN] section: the panel has no window"},
      {"an empty file", "", 0, "no [WindowNN] section"},
      {"one digit", "[Window0]\nsize_mm=10,10\n", 1, "a window's section is [WindowNN], with two digits from 00"},
      {"a header without ]", "[Window00\nsize_mm=10,10\n", 1, "without its closing \"]\""},
      {"the same window twice", "[Window00]\nsize_mm=10,10\n[window00]\nsize_mm=10,10\n", 3,
       "[Window00] is given twice (first at line 1)"},
      {"the same gauge number twice", "[Window00]\nsize_mm=10,10\ngauge01=A!B,1,1\ngauge1=A!C,2,2\n", 4,
       "gauge01 is given twice in [Window00] (first at line 3)"},
      {"no size", "[Window00]\ngauge00=Dravel!SDK.FUEL,1,1\n", 1, "has neither file= nor size_mm="},
      {"size_mm with one number", "[Window00]\nsize_mm=1010\n", 2, "expected size_mm=WIDTH,HEIGHT"},
      {"size_mm of zero", "[Window00]\nsize_mm=1010,0\n", 2, "size_mm height 0 is outside 1 to 16384"},
      {"size_mm twice", "[Window00]\nsize_mm=10,10\nSIZE_MM=20,20\n", 3, "size_mm is given twice"},
      {"an empty file=", "[Window00]\nfile=\n", 2, "file= names no bitmap"},
      {"a bitmap in another folder", "[Window00]\nfile=..\\art\\panel.bmp\n", 2, "without a folder"},
      {"UTF-16 text", std::string("\xFF\xFE[\0W\0", 6), 0, "UTF-16 text; save it as ASCII or UTF-8"},
      {"a NUL byte", std::string("[Window00]\nsize_mm=1\0,1\n", 24), 2, "a NUL byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string error = error_of(c.text);
    const std::string at =
        (dir / "panel.cfg").string() + (c.line ? ":" + std::to_string(c.line) : std::string()) + ": ";
    EXPECT_EQ(error.find(at), 0u) << error;
    EXPECT_NE(error.find(c.error), std::string::npos) << "expected \"" << c.error << "\" in: " << error;
  }
}

TEST_F(PanelConfigFile, PicturesAreNamedByIdentOnlyWhereThatIsASafeAndSingleName) {
  const PanelConfig config =
      read_panel_config(write("[Window00]\nsize_mm=1,1\nident=MAIN\n"
                              "[Window01]\nsize_mm=1,1\nident=main\n"  // the same name in another case: both give way
                              "[Window02]\nsize_mm=1,1\nident=../../etc/x\n"  // would leave the folder
                              "[Window03]\nsize_mm=1,1\nident=window05\n"     // another window's fallback
                              "[Window04]\nsize_mm=1,1\nident=100\n"
                              "[Window05]\nsize_mm=1,1\n"));
  const std::vector<std::string> expected = {"window00.png", "window01.png", "window02.png",
                                             "window03.png", "100.png",      "window05.png"};
  for (size_t w = 0; w < expected.size(); ++w) EXPECT_EQ(bench::cli::window_picture_name(config, w), expected[w]) << w;
}

TEST_F(PanelConfigFile, OnlyARegularFileIsRead) {
  EXPECT_THROW(read_panel_config((dir / "missing.cfg").string()), BenchError);
  EXPECT_THROW(read_panel_config(dir.string()), BenchError);
  const std::string fifo = (dir / "fifo.cfg").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_THROW(read_panel_config(fifo), BenchError);  // refused, not waited on
}

}  // namespace
