// gauge-bench panel and play --panel on faulty configurations and options: each fault is one line
// that names the file and line (exit 1) or the option (exit 2), and leaves no picture behind; a
// gauge wholly outside its window and keys the bench does not read are a warning and a note. The
// modules are the native twins: the faults are the configuration's, and none runs module code
// before it is found.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/bench_program_test.h"
#include "tests/support/test_paths.h"

namespace {

// Runs the bench program on small files written for each test and checks its exit code, its error
// text and the files it leaves. The fixture supplies sound inputs; each test adds its own faulty
// ones. Two tests walk a table: every row becomes a command line that has to fail with the
// expected text, with exit code 1 for configuration faults and 2 for option faults. The other two
// expect success and look at the warnings instead. Expected texts quote line numbers and computed
// sizes, so they change with the files written beside them.
class PanelErrors : public BenchProgramTest {
 protected:
  void SetUp() override {
    // gtest calls just this override, so the base fixture's own set-up has to be invoked here,
    // ahead of the files written through its helpers.
    BenchProgramTest::SetUp();
    // One window, numbered 00, with one resolvable gauge: a case built on it fails for its option,
    // and --window 4 finds no such window.
    write_file("good.cfg", "[Window00]\nsize_mm=800,600\ngauge00=Dravel!SDK.FUEL, 10,10\n");
    // Two windows, for the options whose meaning depends on having more than one picture to write.
    write_file("two.cfg", "[Window00]\nsize_mm=80,60\n[Window01]\nsize_mm=80,60\n");
    // A valid timeline, so that a play case fails for the fault under test and not for its input.
    write_file("timeline.csv", "time,138\n0,0\n1,5000\n");
  }
  // A configuration of one window whose third line is `line`.
  std::string with_line(const std::string& line) {
    write_file("bad.cfg", "[Window00]\nsize_mm=800,600\n" + line + "\n");
    return path("bad.cfg");
  }
  std::string gauges = test_paths::module_dir();
};

// A 1 x 1 bitmap of 32 bits a pixel.
std::string deep_bitmap() {
  // 14 bytes of file header, 40 of information header and 4 for the single pixel. Multi-byte
  // fields are little-endian, so setting the low byte is enough for these small values and the
  // zero fill supplies the rest.
  std::string b(14 + 40 + 4, '\0');
  b[0] = 'B';
  b[1] = 'M';
  // Offset of the pixel data: 14 + 40 = 54.
  b[10] = 54;
  b[14] = 40;
  b[18] = 1;
  b[22] = 1;
  b[26] = 1;
  // Bits a pixel, the one property the background case is refused for; the expected error names it
  // as a 32-bit bitmap.
  b[28] = 32;
  return b;
}

TEST_F(PanelErrors, FaultsOfTheConfigurationNameItsFileAndLine) {
  // Lies beside bad.cfg because file= is looked up below the configuration's folder.
  write_file("deep.bmp", deep_bitmap());
  ::mkdir(path("odd").c_str(), 0755);
  // The case asks for "bogus" while the file is Bogus.dll: the search ignores case, so the file is
  // found and then refused for its content.
  write_file("odd/Bogus.dll", "not a module\n");
  // This and DRAVEL.gau differ in both case and extension, yet both answer to the module name
  // Dravel, which makes the choice ambiguous.
  write_file("odd/dravel.dll", "one\n");
  write_file("odd/DRAVEL.gau", "two\n");
  // Fixed before the file exists, so the table can quote it in its expected errors; with_line
  // writes to this same path for each case.
  const std::string cfg = path("bad.cfg");
  const struct {
    const char* what;
    std::string config_line;  // the third line, or the whole file after "=" when it starts with "["
    // The --gauges folder of the case. In the rows below, a bare gauges is the fixture's module
    // folder, while path("odd") selects the folder of bad modules.
    std::string gauges;
    // May be a fragment of the message: "lists no gauge ..." leaves out the file and line in
    // front, and the bogus module case stops after "gauge00: ", leaving the reason open.
    std::string error;
  } cases[] = {
      {"a module not found", "gauge00=Nowhere!SDK.FUEL, 10,10", gauges,
       cfg + ":3: gauge00: module Nowhere not found: \"" + gauges +
           "\" holds no Nowhere.dll, .gau or .so (in any case)"},
      {"a module named with its extension", "gauge00=Dravel.dll!SDK.FUEL, 10,10", gauges,
       "holds no Dravel.dll.dll, .gau or .so (in any case); name the module without its extension: Dravel!GAUGE NAME"},
      {"a gauge its module does not list", "gauge00=Dravel!SDK.FUEL2, 10,10", gauges,
       cfg + ":3: gauge00: Dravel.so lists no gauge \"SDK.FUEL2\"; its Linkage list names \"SDK.FUEL\""},
      {"a gauge name in another case", "gauge00=Dravel!sdk.fuel, 10,10", gauges, "lists no gauge \"sdk.fuel\""},
      {"a gauge line that does not parse", "gauge00=Dravel!SDK.FUEL, ten,10", gauges,
       cfg + ":3: gauge00 X \"ten\" is not a whole number"},
      {"a file that is no module", "gauge00=bogus!SDK.FUEL, 10,10", path("odd"), cfg + ":3: gauge00: "},
      {"two files for one module", "gauge00=Dravel!SDK.FUEL, 10,10", path("odd"),
       cfg + ":3: gauge00: module Dravel: \"" + path("odd") + "\" holds both DRAVEL.gau and dravel.dll; keep one"},
      {"a background not found", "file=absent.bmp", gauges,
       cfg + ":3: file=absent.bmp: no such bitmap below the configuration's folder, \"" + scratch.string() + "\""},
      {"a background in a folder not found", "file=art\\absent.bmp", gauges,
       cfg + ":3: file=art\\absent.bmp: no such bitmap below the configuration's folder"},
      {"a gauge named alone that no module lists", "gauge00=SDK.FUEL2, 10,10", gauges,
       cfg + ":3: gauge00: no module in \"" + gauges + "\" lists a gauge \"SDK.FUEL2\", and none is named " +
           "SDK.FUEL2.dll, .gau or .so (its gauges: SDK.FUEL, v62_Kestrune and KMV PT67R ITT 1); did you mean "
           "SDK.FUEL?"},
      {"a background of 32 bits", "file=deep.bmp", gauges,
       cfg + ":3: file=deep.bmp: " + path("deep.bmp") + ": a 32-bit bitmap; the background must be an 8-bit palette"},
  };
  // Both commands run on every row, since panel and play --panel must report a configuration fault
  // with the same text and exit code. The "play: " prefix on the label tells which of the two
  // failed.
  for (const auto& c : cases) {
    with_line(c.config_line);
    expect_one_line_failure({"panel", cfg, "--gauges", c.gauges, "-o", path("out.png")}, c.what, c.error, 1);
    expect_one_line_failure(
        {"play", "--panel", cfg, "--gauges", c.gauges, "--timeline", path("timeline.csv"), "-o", path("frames")},
        std::string("play: ") + c.what, c.error, 1);
  }
}

TEST_F(PanelErrors, WhatTheCommandLineGetsWrongExitsWithTwo) {
  const std::string good = path("good.cfg"), two = path("two.cfg"), out = path("out.png");
  // 16000 mm at --scale 3 gives the 48000 x 48000 pixels that the expected error quotes.
  write_file("huge.cfg", "[Window00]\nsize_mm=16000,16000\n");
  // Its gauge registers the cell itt2_on, so the misspelt itt2_of earns a suggestion. On good.cfg
  // even the correct itt2_on is unknown, because the gauge there does not register it.
  write_file("cell.cfg", "[Window00]\nsize_mm=300,300\ngauge00=Ombrisk!KMV PT67R ITT 1, 0,0\n");
  const struct {
    // The whole command line after the program name, as rows differ in subcommand and in which
    // options they leave out.
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"panel", good, "--gauges", gauges, "--window", "4", "-o", out},
       "--window 4: " + good + " has no [Window04] (its windows: 00)"},
      {{"panel", good, "--gauges", gauges, "--window", "100", "-o", out}, "--window: 100 is outside 0 to 99"},
      {{"panel", two, "--gauges", gauges, "-o", out},
       "has 2 windows; -o DIR writes one picture each, --window N draws one, or --screen WxH lays them out"},
      {{"panel", two, "--gauges", gauges, "--screen", "1024", "-o", out},
       "--screen 1024: expected WIDTHxHEIGHT, such as 1024x768"},
      {{"panel", two, "--gauges", gauges, "--screen", "1024x10", "-o", out},
       "--screen height: 10 is outside 16 to 16384"},
      {{"panel", two, "--gauges", gauges, "--screen", "1024x768", "--window", "1", "-o", out},
       "--screen and --window both given"},
      {{"panel", two, "--gauges", gauges, "--screen", "1024x768", "--scale", "2", "-o", out},
       "--screen and --scale both given"},
      {{"panel", two, "--gauges", gauges, "--all-windows", "-o", out}, "--all-windows goes with --screen WxH"},
      {{"panel", two, "--gauges", gauges, "--screen", "1024x768", "-o", path("pictures")},
       "--screen draws one picture; name a .png file"},
      {{"panel", good, "--gauges", gauges, "--json", "-o", "-"}, "-o - and --json both given"},
      {{"panel", good, "--gauges", gauges, "--scale", "0", "-o", out}, "--scale 0 is outside 1/16 to 16"},
      {{"panel", good, "--gauges", gauges, "--scale", "half", "-o", out}, "--scale: \"half\" is not a number"},
      {{"panel", path("huge.cfg"), "--gauges", gauges, "--scale", "3", "-o", out},
       "--scale 3: [Window00]'s picture would be 48000 x 48000 pixels"},
      {{"panel", good, "--gauges", path("nowhere"), "-o", out},
       "--gauges \"" + path("nowhere") + "\" is not a directory"},
      {{"panel", good, "--gauges", gauges, "--named", "itt2_on=1", "-o", out},
       "--named itt2_on: no gauge of the panel registers a cell of that name"},
      {{"panel", path("cell.cfg"), "--gauges", gauges, "--named", "itt2_of=1", "-o", out},
       "--named itt2_of: no gauge of the panel registers a cell of that name; did you mean itt2_on?"},
      {{"play", "--panel", good, "--gauges", gauges, "--timeline", path("timeline.csv"), "--named", "itt2_on=1", "-o",
        path("frames")},
       "--named itt2_on: no gauge of the panel registers a cell of that name"},
      {{"play", "--panel", path("cell.cfg"), "--gauges", gauges, "--timeline", path("timeline.csv"), "--named",
        "itt2_of=1", "-o", path("frames")},
       "did you mean itt2_on?"},
      {{"panel", "--dravel", test_paths::module_path("Dravel"), "-o", out},
       "--dravel is gone: the panel is drawn from a panel configuration"},
      {{"panel", "-o", out}, "PANEL.cfg is required"},
      {{"play", test_paths::module_path("Dravel"), "--panel", good, "--timeline", path("timeline.csv"), "-o",
        path("frames")},
       "MODULE and --panel both given"},
      {{"play", "--timeline", path("timeline.csv"), "-o", path("frames")}, "MODULE or --panel PANEL.cfg is required"},
      {{"play", "--panel", two, "--gauges", gauges, "--timeline", path("timeline.csv"), "--animation",
        path("flight.png")},
       "has 2 windows; put {window} in the name for one file each (flight-{window}.png), or --window N names the one"},
      {{"play", "--panel", good, "--gauges", gauges, "--timeline", path("timeline.csv"), "--ground", "none", "-o",
        path("frames")},
       "--ground goes with one gauge: a panel's gauges lie over their windows' backgrounds"},
  };
  // The label is the command line itself, so a failing row can be identified and rerun without
  // counting through the table.
  for (const auto& c : cases) {
    std::string what = "gauge-bench";
    for (const std::string& a : c.args) what += " " + a;
    expect_one_line_failure(c.args, what, c.error, 2);
  }
}

// A panel's windows may be played alone: a column that no gauge of the panel reads, cell or
// token, is one warning, not a fault.
TEST_F(PanelErrors, ATimelineColumnNoGaugeOfThePanelReadsIsOneWarning) {
  // Column 138 is read by the panel's gauge and must stay out of the warning; itt2_on and pitch
  // are not read and have to share one warning. The single row at time 0 yields a single frame.
  write_file("cell.csv", "time,itt2_on,pitch,138\n0,1,5,100\n");
  const ProgramResult r = run(
      {"play", "--panel", path("good.cfg"), "--gauges", gauges, "--timeline", path("cell.csv"), "-o", path("frames")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // A search and not an equality, so other lines on the error stream do not fail the test. The
  // closing newline in the text pins the end of the warning.
  EXPECT_NE(r.err.find("gauge-bench play: warning: timeline columns \"itt2_on\" and \"pitch\": no gauge of the panel "
                       "reads them\n"),
            std::string::npos)
      << r.err;
  // The frame is still written: unread columns do not stop the run.
  EXPECT_EQ(listing(path("frames")), std::vector<std::string>{"frame_00000.png"});
}

// A gauge outside its window, gauges over each other, a module file placed twice, keys the bench
// does not read: each a warning or note naming its line and the line it meets, once the picture is
// written.
TEST_F(PanelErrors, LayoutMistakesAreWarningsNamingBothLines) {
  write_file("layout.cfg",
             "[Window00]\nsize_mm=800,600\n"
             "gauge00=Dravel!SDK.FUEL, 10,10\n"
             "zorder=2\n"
             "gauge01=Dravel!SDK.FUEL, 900,10, 150\n"
             "gauge02=Kestrune!v62_Kestrune, 300,10\n"
             "gauge03=Ombrisk!KMV PT67R ITT 1, 720,420, 200\n"
             "gauge04=Ombrisk!KMV PT67R ITT 1, 330,20, 100\n"
             "gauge05=v62_Kestrune, 0,400, 100,100, left\n");
  const ProgramResult r = run({"panel", path("layout.cfg"), "--gauges", gauges, "-o", path("out.png")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string at = "gauge-bench panel: " + path("layout.cfg");
  // The whole error stream is compared, so order and absence count too: notes first, then warnings
  // by line, with a gauge's placement ahead of its repeated module. The sizes follow from each
  // gauge's own size. The fuel flow is 311 x 302, so a width of 150 gives a height of 150 * 302 /
  // 311, rounded to 146. gauge00 ends at x = 10 + 311 = 321 and gauge02 starts at 300, hence an
  // overlap 21 wide and, both starting at y = 10, 302 high.
  EXPECT_EQ(
      r.err,
      at + ": note: keys the bench does not read: zorder (line 4)\n" +  //
          at +
          ":9: note: gauge05's parameter \"left\" is what later hosts pass to the gauge; the bench's "
          "gauges take none\n" +
          at + ": note: gauges named without their module: gauge05 (line 9) is v62_Kestrune of Kestrune.so\n" + at +
          ":5: warning: gauge01 Dravel!SDK.FUEL at 900,10, 150 x 146 lies wholly outside [Window00] (800 x 600)\n" +
          at +
          ":5: warning: gauge01 Dravel!SDK.FUEL places Dravel.so again, as gauge00 does (line 3): the host "
          "attaches a module file once: place a copy under another name\n" +
          at +
          ":6: warning: gauge02 Kestrune!v62_Kestrune at 300,10, 407 x 461 overlaps gauge00 Dravel!SDK.FUEL "
          "(line 3) by 21 x 302, and is drawn over it\n" +
          at +
          ":7: warning: gauge03 Ombrisk!KMV PT67R ITT 1 at 720,420, 200 x 200 lies partly outside [Window00] "
          "(800 x 600)\n" +
          at +
          ":8: warning: gauge04 Ombrisk!KMV PT67R ITT 1 at 330,20, 100 x 100 overlaps gauge02 "
          "Kestrune!v62_Kestrune (line 6) by 100 x 100, and is drawn over it\n" +
          at +
          ":8: warning: gauge04 Ombrisk!KMV PT67R ITT 1 places Ombrisk.so again, as gauge03 does (line 7): "
          "the host attaches a module file once: place a copy under another name\n" +
          at +
          ":9: warning: gauge05 v62_Kestrune places Kestrune.so again, as gauge02 does (line 6): the host "
          "attaches a module file once: place a copy under another name\n");
  // The picture is written in spite of the warnings, and nothing else is. The list includes the
  // files from SetUp, so a file added there has to be added here as well.
  EXPECT_EQ(listing(), (std::vector<std::string>{"good.cfg", "layout.cfg", "out.png", "timeline.csv", "two.cfg"}));
}

}  // namespace
