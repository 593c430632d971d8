// panel.cfg read from real files: a table of gauge lines with the placement each gives or the
// error it makes, and the sections, keys and encodings panel builders write.
#include "bench/view/panel_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench/sys/bench_error.h"

namespace {

using bench::BenchError;
using bench::cli::PanelConfig;
using bench::cli::read_panel_config;

// Fixture that puts each case in a real panel.cfg, so the path and line number in a message are
// tested together with the parsing. write() lays the text down and returns its path, and
// error_of() turns a refusal into a string that the tables can compare.
class PanelConfigFile : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps two test programs that run at once out of each other's folder. Tests in
    // one process reuse the same folder one after another, which works because TearDown removes it
    // with everything in it.
    dir = std::filesystem::temp_directory_path() / ("panel_config_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Each call truncates the same panel.cfg, so only the latest text is on disk. A test that needs
  // two files at once can't get them from here.
  std::string write(const std::string& text) const {
    const std::string path = (dir / "panel.cfg").string();
    // Binary mode keeps the byte-order mark, the CRLF ends and the NUL bytes of the cases as they
    // are. The stream is a temporary that closes at the end of this statement, so the bytes are
    // flushed before the path is handed to the reader.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return path;
  }
  // The message of the error reading `text` makes, or "" if it reads.
  std::string error_of(const std::string& text) const {
    // Only BenchError counts as a refusal. An exception of another type leaves this method and
    // fails the test instead of passing for a message.
    try {
      read_panel_config(write(text));
    } catch (const BenchError& e) {
      return e.what();
    }
    // A text that reads without error can't slip through a fault table: searching "" for the path
    // gives npos, not 0, and the prefix check fails.
    return "";
  }

  std::filesystem::path dir;
};

// What a good gauge line must give. It is an aggregate, so a row may stop early:
// Placement{"Dravel", "SDK.FUEL", 10, 20, 151} expects width 151, no height and no parameter.
struct Placement {
  std::string module, gauge;  // module empty: the line names a gauge alone
  int x, y;
  // Empty means that the line gave no such number. That differs from a zero, which the reader
  // refuses for W and H.
  std::optional<int> w = {}, h = {};
  std::optional<std::string> parameter = {};
};

// One row of the gauge line table. A row fills either placed or error, and the test picks its
// branch by whether placed holds a value.
struct LineCase {
  const char* what;
  std::string line;                 // the third line of the file, after "[Window00]" and "size_mm=800,600"
  std::optional<Placement> placed;  // or the error:
  std::string error = {};           // a part of the message after "panel.cfg:3: "
};

// Fields are counted from the left: after the name come X, Y, W and H, and whatever follows the
// fourth number is the parameter, commas included, so "1,2,3,4, left, engine 2" gives "left,
// engine 2". A comment is cut off first, so "10,10;,5,5" has no width. Numbers are decimal even
// with leading zeros: "010" gives 10, not the octal 8. Without a "!" the whole first field is the
// gauge and module stays empty.
const std::vector<LineCase> line_cases = {
    // The later hosts' form, MODULE!GAUGE.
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
     "or gauge00=MODULE!GAUGE NAME, X, Y[, W[, H[, PARAMETER]]] (no X, Y)"},
    {"no Y", "gauge00=Dravel!SDK.FUEL, 10", std::nullopt, "(no Y)"},
    {"an empty Y", "gauge00=Dravel!SDK.FUEL, 10, ", std::nullopt, "gauge00 Y is empty"},
    {"an empty X between", "gauge00=Dravel!SDK.FUEL, ,10", std::nullopt, "gauge00 X is empty"},
    {"a later host's parameter", "gauge00=Dravel!SDK.FUEL, 1,2,3,4,5",
     Placement{"Dravel", "SDK.FUEL", 1, 2, 3, 4, "5"}},
    {"a parameter holding commas", "gauge00=Dravel!SDK.FUEL, 1,2,3,4, left, engine 2",
     Placement{"Dravel", "SDK.FUEL", 1, 2, 3, 4, "left, engine 2"}},
    // The 1998 host's form: one gauge named, or a module file holding one.
    {"a gauge named alone", "gauge00=SDK.FUEL, 10,10", Placement{"", "SDK.FUEL", 10, 10}},
    {"a gauge named alone, with spaces", "gauge03 = KMV PT67R ITT 1 , 300 , 20",
     Placement{"", "KMV PT67R ITT 1", 300, 20}},
    {"a module file named alone, scaled", "gauge01=Dravel,0,0,155", Placement{"", "Dravel", 0, 0, 155}},
    {"no module", "gauge00=!SDK.FUEL, 10,10", std::nullopt, "(no module before \"!\")"},
    {"no gauge name", "gauge00=Dravel! , 10,10", std::nullopt, "(no gauge name after \"!\")"},
    {"nothing at all", "gauge00=", std::nullopt, "(no gauge named)"},
    {"nothing before the numbers", "gauge00= , 10,10", std::nullopt, "(no gauge named)"},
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
      // Position 0 means that the message has to start with the full path and the line, not just
      // contain them somewhere. The next check is looser, so that a row needs to hold only the
      // part that tells its fault from others.
      EXPECT_EQ(error.find((dir / "panel.cfg").string() + ":3: "), 0u) << error;
      EXPECT_NE(error.find(c.error), std::string::npos) << "expected \"" << c.error << "\" in: " << error;
      continue;
    }
    PanelConfig config;
    // The ASSERT forms leave the whole test at the first bad row, so later rows don't run. They
    // are needed here because the indexing below would read past the end of an empty vector.
    ASSERT_NO_THROW(config = read_panel_config(write(text)));
    ASSERT_EQ(config.windows.size(), 1u);
    ASSERT_EQ(config.windows[0].gauges.size(), 1u);
    const auto& g = config.windows[0].gauges[0];
    // Names are compared exactly, so the reader has to keep the case it found: "dravel" must not
    // come back as "Dravel".
    EXPECT_EQ(g.module, c.placed->module);
    EXPECT_EQ(g.gauge, c.placed->gauge);
    EXPECT_EQ(g.x, c.placed->x);
    EXPECT_EQ(g.y, c.placed->y);
    // The expected side is an optional, so an omitted W in the row matches only a width that was
    // not given, never a default number.
    EXPECT_EQ(g.width, c.placed->w);
    EXPECT_EQ(g.height, c.placed->h);
    EXPECT_EQ(g.parameter, c.placed->parameter);
    EXPECT_EQ(g.line, 3);
  }
}

// A whole file of the later hosts' form as panel builders save it: a byte-order mark, CRLF,
// comments, sections in other cases, a titles section, two windows out of order, keys the bench
// does not read.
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
  // Windows are ordered by number, not by place in the file: [WINDOW01] is written first but comes
  // second here.
  const auto& main = config.windows[0];
  EXPECT_EQ(main.number, 0);
  EXPECT_EQ(main.line, 13);
  EXPECT_FALSE(main.file);
  // Two numbers in size_mm make the window design sized, which is why it may do without a
  // background. The ASSERT also guards the dereference of size_mm that follows.
  ASSERT_TRUE(main.design_sized());
  EXPECT_EQ(main.size_mm->value.width, 1010);
  EXPECT_EQ(main.size_mm->value.height, 480);
  EXPECT_EQ(main.size_mm->line, 14);
  EXPECT_EQ(main.position->value, 7);
  EXPECT_TRUE(main.is_visible());
  EXPECT_EQ(main.ratio(), 1.0);
  ASSERT_EQ(main.gauges.size(), 1u);
  EXPECT_EQ(main.gauges[0].gauge, "SDK.FUEL");
  EXPECT_EQ(main.gauges[0].line, 18);
  // The name is rebuilt from the window's number and its title, so the header's own spelling
  // "[window00]" does not show in it.
  EXPECT_EQ(main.name(), "[Window00] \"Main panel\"");
  EXPECT_EQ(main.title->line, 3);
  const auto& engines = config.windows[1];
  EXPECT_EQ(engines.number, 1);
  ASSERT_TRUE(engines.file);
  EXPECT_EQ(engines.file->value, "engines.bmp");
  EXPECT_EQ(engines.file->line, 7);
  EXPECT_FALSE(engines.size_mm);
  // The text ends before the " ; the second window" comment, without the space ahead of it. An
  // ident that is not all digits leaves number empty.
  EXPECT_EQ(engines.ident->value.text, "ENGINES");
  EXPECT_FALSE(engines.ident->value.number);
  ASSERT_EQ(engines.gauges.size(), 2u);  // in the order of their numbers, the same gauge twice
  EXPECT_EQ(engines.gauges[0].number, 0);
  EXPECT_EQ(engines.gauges[0].x, 10);
  EXPECT_EQ(engines.gauges[1].number, 1);
  EXPECT_EQ(engines.gauges[1].x, 270);
  // Just zorder is reported. The gauge00 under [Views] is not, because that whole section is
  // passed over rather than its keys being counted as unread.
  EXPECT_EQ(bench::cli::unread_keys_note(config),
            config.path + ": note: keys the bench does not read: zorder (line 11)");
  // Window 0 has no ident and falls back to its number, while window 1 has a usable ident, which
  // is kept in its own capitals.
  EXPECT_EQ(bench::cli::window_picture_name(config, 0), "window00.png");
  EXPECT_EQ(bench::cli::window_picture_name(config, 1), "ENGINES.png");
  // Neither window has an ident of 0 here, and the first one is taken as the main window.
  EXPECT_EQ(bench::cli::main_window(config), 0u);
}

// The 1998 host's own form: one number in size_mm, the ratio, numeric positions and idents,
// gauge lines that name a gauge alone, its palette and its outside view.
TEST_F(PanelConfigFile, ReadsThe1998HostsFormWithItsPaletteAndDefaultView) {
  const std::string text =
      "[Window Titles]\n"
      "Window00=Radio stack\n"
      "Window01=Main panel\n"
      "Window03=Overhead ; no such window: noted\n"
      "\n"
      "[Window00]\n"
      "file=radio.bmp\n"
      "size_mm=300\n"
      "window_size_ratio=0.75\n"
      "position=2\n"
      "visible=0\n"
      "ident=10\n"
      "gauge00=KMV PT67R ITT 1, 20, 10, 128\n"
      "\n"
      "[Window01]\n"
      "file=panels\\main.bmp\n"
      "size_mm=640\n"
      "position=7\n"
      "visible=1\n"
      "ident=0\n"
      "gauge00=SDK.FUEL, 10, 10\n"
      "gauge01=SDK.FUEL, 330, 10\n"
      "\n"
      "[8 Bit Colors]\n"
      "color00=0, 0, 0\n"
      "color01=255,255, 255\n"
      "\n"
      "[Default View]\n"
      "X=0\n"
      "Y=0\n"
      "SIZE_X=8191\n"
      "SIZE_Y=5000\n";
  const PanelConfig config = read_panel_config(write(text));
  ASSERT_EQ(config.windows.size(), 2u);
  const auto& radio = config.windows[0];
  // One number in size_mm is a width alone, so the window is not design sized even though size_mm
  // is present. Such a window needs a file=, as the fault table further down shows.
  EXPECT_FALSE(radio.design_sized());
  EXPECT_EQ(radio.size_mm->value.width, 300);
  EXPECT_EQ(radio.ratio(), 0.75);
  EXPECT_EQ(radio.size_ratio->line, 9);
  EXPECT_EQ(radio.position->value, 2);
  EXPECT_FALSE(radio.is_visible());
  EXPECT_EQ(radio.visible->line, 11);
  EXPECT_EQ(radio.ident->value.number, 10);
  EXPECT_EQ(radio.ident->line, 12);
  EXPECT_EQ(radio.title->value, "Radio stack");
  ASSERT_EQ(radio.gauges.size(), 1u);
  // With no "!" in the line the text before the first comma is all gauge, and module is the empty
  // string.
  EXPECT_EQ(radio.gauges[0].module, "");
  EXPECT_EQ(radio.gauges[0].gauge, "KMV PT67R ITT 1");
  EXPECT_EQ(radio.gauges[0].width, 128);
  const auto& main = config.windows[1];
  // The path keeps its backslash as written. The doubled one is C++ escaping for a single
  // character.
  EXPECT_EQ(main.file->value, "panels\\main.bmp");
  EXPECT_EQ(main.ident->value.number, 0);
  EXPECT_EQ(main.name(), "[Window01] \"Main panel\"");
  ASSERT_EQ(main.gauges.size(), 2u);
  EXPECT_EQ(main.gauges[1].name(), "SDK.FUEL");
  EXPECT_EQ(main.gauges[1].line, 22);
  // The ident decides, not the order: [Window01] carries ident=0, so index 1 wins over the window
  // that comes first.
  EXPECT_EQ(bench::cli::main_window(config), 1u) << "the window whose ident is 0";
  EXPECT_EQ(bench::cli::window_picture_name(config, 0), "window00.png") << "a number is no name";
  ASSERT_EQ(config.colours.size(), 2u);
  EXPECT_EQ(config.colours[1].number, 1);
  EXPECT_EQ(config.colours[1].red, 255);
  EXPECT_EQ(config.colours[1].line, 26);
  // The default view is optional, so it has to be checked before its fields are reached through
  // the arrow.
  ASSERT_TRUE(config.default_view);
  EXPECT_EQ(config.default_view->width.value, 8191);
  EXPECT_EQ(config.default_view->height.value, 5000);
  EXPECT_EQ(config.default_view->height.line, 32);
  // A title for a window that does not exist is no error: the panel still reads, and the remark
  // keeps the title's line, 4, so that the user can find it.
  ASSERT_EQ(config.remarks.size(), 1u);
  EXPECT_EQ(config.remarks[0].line, 4);
  EXPECT_NE(config.remarks[0].value.find("names Window03, but the panel has no [Window03]"), std::string::npos);
  // The colours, the view and the window keys of this form all count as read, so none of them may
  // turn up in the note.
  EXPECT_TRUE(config.unread_keys.empty());
}

// Each window key of both forms, alone in a window that has a background: what it gives, or the
// fault it names.
TEST_F(PanelConfigFile, WindowKeysOfBothFormsGiveTheirValueOrNameTheirFault) {
  using bench::cli::PanelWindowConfig;
  // A row gives either a predicate over the window read or the message expected. The pairs sit on
  // the edges of each range: position takes 0 and 8 but not 9. For ident both forms are kept, so
  // "007" gives the number 7 and still the text "007".
  const struct {
    std::string line;  // after "[Window00]" and "file=bg.bmp"
    // Left empty, this marks a row that must fail; the loop tests it as a bool to choose its
    // branch.
    std::function<bool(const PanelWindowConfig&)> holds = {};
    std::string error = {};
  } cases[] = {
      {"size_mm=515", [](const auto& w) { return w.size_mm->value.width == 515 && !w.design_sized(); }},
      {"size_mm = 800 , 600", [](const auto& w) { return w.design_sized() && *w.size_mm->value.height == 600; }},
      {"size_mm=1,2,3", {}, "expected size_mm=WIDTH (the 1998 form) or size_mm=WIDTH,HEIGHT"},
      {"size_mm=1010,0", {}, "size_mm height 0 is outside 1 to 16384"},
      {"size_mm=", {}, "size_mm width is empty"},
      {"window_size_ratio=0.5", [](const auto& w) { return w.ratio() == 0.5; }},
      {"window_size_ratio=1", [](const auto& w) { return w.ratio() == 1.0; }},
      {"window_size_ratio=0", {}, "window_size_ratio=0 is outside 1/16 to 16"},
      {"window_size_ratio=one", {}, "window_size_ratio=one: expected a number such as 1.0"},
      {"window_size_ratio=nan", {}, "expected a number such as 1.0"},
      {"position=0", [](const auto& w) { return w.position->value == 0; }},
      {"position=8", [](const auto& w) { return w.position->value == 8; }},
      {"position=9", {}, "position=9: expected a number from 0 to 8"},
      {"position=top", {}, "position=top: expected a number from 0 to 8"},
      {"visible=0", [](const auto& w) { return !w.is_visible(); }},
      {"visible=TRUE", [](const auto& w) { return w.is_visible(); }},
      {"visible=maybe", {}, "visible=maybe: expected 1 (shown when the panel opens) or 0 (hidden)"},
      {"ident=0", [](const auto& w) { return w.ident->value.number == 0; }},
      {"ident=007", [](const auto& w) { return w.ident->value.number == 7 && w.ident->value.text == "007"; }},
      {"ident=MAIN_PANEL", [](const auto& w) { return !w.ident->value.number && w.ident->value.text == "MAIN_PANEL"; }},
      {"ident=", {}, "ident= names nothing"},
      {"ident=99999999999", {}, "ident 99999999999 is outside 0 to 999999999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string text = "[Window00]\nfile=bg.bmp\n" + c.line + "\n";
    // An empty std::function is false, and calling one would throw std::bad_function_call, so the
    // error rows have to leave the loop body here.
    if (!c.holds) {
      const std::string error = error_of(text);
      EXPECT_EQ(error.find((dir / "panel.cfg").string() + ":3: "), 0u) << error;
      EXPECT_NE(error.find(c.error), std::string::npos) << "expected \"" << c.error << "\" in: " << error;
      continue;
    }
    PanelConfig config;
    ASSERT_NO_THROW(config = read_panel_config(write(text)));
    // at() throws on an empty list, which fails the test cleanly where plain indexing would be
    // undefined behaviour.
    EXPECT_TRUE(c.holds(config.windows.at(0)));
  }
}

// Covers faults that need more than one line to see, such as duplicates and missing parts, and
// those of sections, palette, default view and encoding. Each text is a complete file, since here
// the lines around the fault matter.
TEST_F(PanelConfigFile, SectionsAndWindowKeysNameTheirFault) {
  const struct {
    const char* what;
    std::string text;
    int line;
    // As in the other tables, just a part of the message. The texts with a NUL in them are built
    // with an explicit length, because a std::string made from the bare literal would stop at the
    // first NUL and lose the fault.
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
      {"the 1998 size without a background", "[Window00]\nsize_mm=1010\n", 2,
       "size_mm=1010 sizes [Window00] against the main window, and its picture is its background's"},
      {"size_mm twice", "[Window00]\nsize_mm=10,10\nSIZE_MM=20,20\n", 3, "size_mm is given twice"},
      {"position twice", "[Window00]\nsize_mm=10,10\nposition=1\nposition=2\n", 4, "position is given twice"},
      {"an empty file=", "[Window00]\nfile=\n", 2, "file= names no bitmap"},
      {"a bitmap above the configuration", "[Window00]\nfile=..\\art\\panel.bmp\n", 2,
       "name a bitmap in the configuration's folder or a folder below it"},
      {"a bitmap by its absolute path", "[Window00]\nfile=/usr/share/panel.bmp\n", 2, "or a folder below it"},
      {"a bitmap on a drive", "[Window00]\nfile=C:\\FS98\\panel.bmp\n", 2, "or a folder below it"},
      {"a bitmap in a folder named .", "[Window00]\nfile=art/./panel.bmp\n", 2, "or a folder below it"},
      {"a text line in a window", "[Window00]\nsize_mm=10,10\njust words\n", 3,
       "\"just words\" in [Window00] is no KEY=VALUE line"},
      {"a title given twice", "[Window Titles]\nWindow00=A\nwindow00=B\n[Window00]\nsize_mm=1,1\n", 3,
       "Window00 is given twice in [Window Titles] (first at line 2)"},
      {"a colour of two numbers", "[8 Bit Colors]\ncolor01=1,2\n", 2, "expected color01=RED, GREEN, BLUE"},
      {"a colour past 255", "[8 bit colors]\ncolor01=1,2,256\n", 2, "color01 blue 256 is outside 0 to 255"},
      {"a view past the screen", "[Default View]\nSIZE_X=9000\n", 2, "SIZE_X 9000 is outside 0 to 8192"},
      {"two default views", "[Default View]\nX=0\n[default view]\n", 3, "[Default View] is given twice"},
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

// A reader fed by another lexer gives the same configuration: the reader takes lines, not text.
TEST_F(PanelConfigFile, TheReaderTakesLinesFromAnyLexer) {
  using bench::cli::PanelConfigLine;
  // The name is used for messages alone; no file called lines.cfg exists, so the reader must not
  // try to open one.
  bench::cli::PanelConfigReader reader("lines.cfg");
  // The order of calls is the order of the file: the section line has to come first, because the
  // entries after it belong to the section last read. The numbers 4, 5 and 9 have gaps on purpose,
  // so a reader that counted lines itself would report others.
  reader.read({PanelConfigLine::Kind::section, 4, "Window00", ""});
  reader.read({PanelConfigLine::Kind::entry, 5, "size_mm", "10,10"});
  reader.read({PanelConfigLine::Kind::entry, 9, "gauge00", "SDK.FUEL, 1, 2"});
  // finish() comes after the last line and hands over the configuration; checks on the panel as a
  // whole can't be made before it.
  const PanelConfig config = reader.finish();
  ASSERT_EQ(config.windows.at(0).gauges.size(), 1u);
  EXPECT_EQ(config.windows[0].gauges[0].line, 9);
  EXPECT_EQ(config.windows[0].size_mm->line, 5);
  // A fresh reader, so that nothing of the finished configuration can affect the refusal.
  bench::cli::PanelConfigReader faulty("lines.cfg");
  faulty.read({PanelConfigLine::Kind::section, 1, "Window00", ""});
  try {
    // The fault must come from read() at the line itself, not from finish(), which is not called
    // on this reader.
    faulty.read({PanelConfigLine::Kind::entry, 7, "position", "12"});
    ADD_FAILURE() << "position=12 read";
  } catch (const BenchError& e) {
    // rfind with position 0 looks at the start of the string only, so this is a prefix test. The
    // line is the 7 passed in, not 2 for the second call.
    EXPECT_EQ(std::string(e.what()).rfind("lines.cfg:7: position=12", 0), 0u) << e.what();
  }
}

// However many keys it does not read, a file's note stays one short line.
TEST_F(PanelConfigFile, TheNoteOfUnreadKeysStaysShort) {
  std::string text = "[Window00]\nsize_mm=10,10\n";
  for (int i = 0; i < 5000; ++i) text += "key" + std::to_string(i) + "=1\n";
  const std::string note = bench::cli::unread_keys_note(read_panel_config(write(text)));
  // The limit has to hold the path as well as the listed keys, since the note starts with the
  // path. An unusually long temporary folder uses up part of the 600.
  EXPECT_LT(note.size(), 600u) << note;
  EXPECT_NE(note.find("key11 (line 14), and 4988 more"), std::string::npos) << note;
}

TEST_F(PanelConfigFile, PicturesAreNamedByIdentOnlyWhereThatIsASafeAndSingleName) {
  // Each window falls back to its number for a reason of its own, the last because it has no ident
  // at all. Names that differ only in case have to count as equal, because on a file system that
  // ignores case the second picture would overwrite the first.
  const PanelConfig config =
      read_panel_config(write("[Window00]\nsize_mm=1,1\nident=MAIN\n"
                              "[Window01]\nsize_mm=1,1\nident=main\n"  // the same name in another case: both give way
                              "[Window02]\nsize_mm=1,1\nident=../../etc/x\n"  // would leave the folder
                              "[Window03]\nsize_mm=1,1\nident=window05\n"     // another window's fallback
                              "[Window04]\nsize_mm=1,1\nident=100\n"          // a number: the host's, no name
                              "[Window05]\nsize_mm=1,1\n"));
  // Every name here is the fallback; an ident that does become the file name is checked with
  // ENGINES.png in the whole-file test above.
  const std::vector<std::string> expected = {"window00.png", "window01.png", "window02.png",
                                             "window03.png", "window04.png", "window05.png"};
  for (size_t w = 0; w < expected.size(); ++w) EXPECT_EQ(bench::cli::window_picture_name(config, w), expected[w]) << w;
}

// A missing file, a folder and a pipe must each give a BenchError, so callers have one exception
// type to catch.
TEST_F(PanelConfigFile, OnlyARegularFileIsRead) {
  EXPECT_THROW(read_panel_config((dir / "missing.cfg").string()), BenchError);
  EXPECT_THROW(read_panel_config(dir.string()), BenchError);
  const std::string fifo = (dir / "fifo.cfg").string();
  // Mode 0600 lets this user open the pipe, so a refusal is about the kind of file, not about
  // permissions. Nothing ever writes to it: an ordinary blocking open for reading would wait for a
  // writer and hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_THROW(read_panel_config(fifo), BenchError);  // refused, not waited on
}

}  // namespace
