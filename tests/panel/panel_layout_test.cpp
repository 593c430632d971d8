// gauge-bench panel on the 1998 host's own form and on a screen: a panel of two windows with
// backgrounds of their own pixels (one in a folder below the configuration, named in another
// case), gauge lines that name a gauge alone or a module file, window_size_ratio, titles and
// idents; its description as JSON; the windows laid out on a screen by size, position and ident
// over the outside view; gauge names that resolve ambiguously; and the panel's bounds. The
// modules are the native twins: what is under test is the layout, not the module code.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/draw/draw_options.h"

#include "tests/panel/panel_test_pictures.h"
#include "tests/support/bench_program_test.h"
#include "tests/support/test_paths.h"

namespace {

using namespace panel_pictures;

constexpr uint32_t orange = 0xF08010, blue = 0x284678;
constexpr uint32_t sky = 0x6C9CD4, ground = 0x6E5E3E;

class PanelLayout : public BenchProgramTest {
 protected:
  void SetUp() override {
    BenchProgramTest::SetUp();
    ::mkdir(path("Art").c_str(), 0755);
    write_file("Art/Main.BMP", plain_bitmap(660, 330, orange));
    write_file("radio.bmp", plain_bitmap(300, 280, blue));
    write_file("panel.cfg",
               "// A twin turboprop, as the 1998 host writes it\r\n"
               "[Window Titles]\r\n"
               "Window00=Main panel\r\n"
               "Window01=Radio\r\n"
               "\r\n"
               "[Window00]\r\n"
               "file=art\\main.bmp\r\n"
               "size_mm=660\r\n"
               "window_size_ratio=0.5\r\n"
               "position=7\r\n"
               "visible=1\r\n"
               "ident=0\r\n"
               "gauge00=SDK.FUEL, 20, 10\r\n"
               "gauge01=Kestrune, 320, 0, 150\r\n"
               "\r\n"
               "[Window01]\r\n"
               "file=radio.bmp\r\n"
               "size_mm=300\r\n"
               "position=8\r\n"
               "visible=0\r\n"
               "ident=1\r\n"
               "gauge00=KMV PT67R ITT 1, 20, 10, 128\r\n");
  }
  void ok(const std::vector<std::string>& args, std::string* err = nullptr) const {
    const ProgramResult r = run(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    if (err) *err = r.err;
  }
  std::string gauges = test_paths::module_dir();
};

TEST_F(PanelLayout, The1998FormDrawsEachWindowAtItsBackgroundsPixelsWithGaugesNamedAlone) {
  std::string err;
  ok({"panel", path("panel.cfg"), "--gauges", gauges, "--scale", "2", "--set", "138=5000", "-o", path("out")}, &err);
  EXPECT_NE(err.find("note: gauges named without their module: gauge00 (line 13) is SDK.FUEL of Dravel.so; gauge01 "
                     "(line 14) is Kestrune.so, whose gauge is v62_Kestrune; gauge00 (line 22) is KMV PT67R ITT 1 of "
                     "Ombrisk.so"),
            std::string::npos)
      << err;
  EXPECT_EQ(listing(path("out")), (std::vector<std::string>{"window00.png", "window01.png"}));
  const SurfaceHandle main = read_png(path("out/window00.png"));
  // The bitmap's 660 x 330 pixels times 2, its height times window_size_ratio 0.5 as well.
  EXPECT_EQ(width(main), 1320);
  EXPECT_EQ(height(main), 330);
  // The fuel flow at (20, 10) of the bitmap: (40, 10) of the picture. Its clear corner shows the
  // orange, its needle hub (150, 150 of its own 311 x 302) stands at 40 + 300, 10 + 150.
  EXPECT_EQ(pixel(main, 40, 10), 0xFF000000u | orange);
  EXPECT_NE(pixel(main, 40 + 300, 10 + 150), 0xFF000000u | orange);
  EXPECT_EQ(pixel(main, 40 + 2 * 311 + 2, 320), 0xFF000000u | orange) << "right of the fuel flow's box";
  const SurfaceHandle radio = read_png(path("out/window01.png"));
  EXPECT_EQ(width(radio), 600);
  EXPECT_EQ(height(radio), 560);
  EXPECT_EQ(pixel(radio, 40, 20), 0xFF000000u | blue) << "the turbine temperature's clear corner";
}

TEST_F(PanelLayout, TheDescriptionAsJsonHoldsEveryPropertyWithItsLine) {
  const ProgramResult r = run({"panel", path("panel.cfg"), "--gauges", gauges, "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "") << "no module runs, no note is printed";
  const nlohmann::json d = nlohmann::json::parse(r.out);
  EXPECT_EQ(d["resolved"], true);
  ASSERT_EQ(d["windows"].size(), 2u);
  const auto& main = d["windows"][0];
  EXPECT_EQ(main["title"], (nlohmann::json{{"value", "Main panel"}, {"line", 3}}));
  EXPECT_EQ(main["size_mm"], (nlohmann::json{{"width", 660}, {"height", nullptr}, {"line", 8}}));
  EXPECT_EQ(main["window_size_ratio"]["value"], 0.5);
  EXPECT_EQ(main["position"], (nlohmann::json{{"value", 7}, {"line", 10}}));
  EXPECT_EQ(main["ident"]["number"], 0);
  EXPECT_EQ(main["main"], true);
  EXPECT_EQ(main["design_size"], (nlohmann::json{660, 330}));
  EXPECT_EQ(main["file"]["path"], path("Art/Main.BMP"));
  const auto& kestrune = main["gauges"][1];
  EXPECT_EQ(kestrune["line"], 14);
  EXPECT_EQ(kestrune["module"], nullptr);
  EXPECT_EQ(kestrune["resolved"]["found_by"], "module file");
  EXPECT_EQ(kestrune["resolved"]["gauge_name"], "v62_Kestrune");
  EXPECT_EQ(kestrune["resolved"]["own_size"], (nlohmann::json{407, 461}));
  EXPECT_EQ(kestrune["resolved"]["box"][3].get<double>(), 150.0 * 461 / 407);
  EXPECT_EQ(d["windows"][1]["visible"]["value"], false);
  // The overlap of the flight display with the fuel flow is one warning naming both lines.
  ASSERT_EQ(d["warnings"].size(), 1u) << d["warnings"];
  EXPECT_EQ(d["warnings"][0]["line"], 14);
  EXPECT_EQ(d["warnings"][0]["other_line"], 13);
}

// A 1998 panel file saved in the Windows code page: a title with an accented letter (0xE9) is not
// UTF-8, and the description stopped at it with the JSON library's error instead of a document.
TEST_F(PanelLayout, ATitleInTheWindowsCodePageStillGivesADocument) {
  write_file("latin.cfg",
             "[Window Titles]\r\nWindow00=Moteur \xe9tage\r\n[Window00]\r\nsize_mm=640,310\r\n"
             "gauge00=Dravel!SDK.FUEL, 0,0\r\n");
  for (const bool drawn : {false, true}) {
    std::vector<std::string> args{"panel", path("latin.cfg"), "--gauges", gauges, "--json"};
    if (drawn) args.insert(args.end(), {"-o", path("latin.png")});
    const ProgramResult r = run(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const nlohmann::json d = nlohmann::json::parse(r.out);
    EXPECT_EQ(d["windows"][0]["title"]["value"], "Moteur \xEF\xBF\xBDtage") << "the byte shown as U+FFFD";
  }
}

TEST_F(PanelLayout, TheScreenLaysTheWindowsOutBySizePositionAndIdentOverTheOutsideView) {
  ok({"panel", path("panel.cfg"), "--gauges", gauges, "--screen", "1024x768", "-o", path("screen.png")});
  const SurfaceHandle screen = read_png(path("screen.png"));
  ASSERT_EQ(width(screen), 1024);
  ASSERT_EQ(height(screen), 768);
  // The main window spans the width: 660 x 165 (its ratio) times 1024 / 660, at the bottom (7).
  const int main_top = 768 - int(std::lround(165 * 1024.0 / 660));
  EXPECT_EQ(pixel(screen, 1023, 767), 0xFF000000u | orange);
  EXPECT_EQ(pixel(screen, 1023, main_top), 0xFF000000u | orange);
  EXPECT_EQ(pixel(screen, 1023, main_top - 1), 0xFF000000u | ground) << "above it the outside view's ground";
  EXPECT_EQ(pixel(screen, 5, 5), 0xFF000000u | sky);
  // With the hidden window too: 300 / 660 of the width at the lower right (8), drawn over the main
  // window because its ident is higher.
  ok({"panel", path("panel.cfg"), "--gauges", gauges, "--screen", "1024x768", "--all-windows", "-o", path("all.png")});
  const SurfaceHandle all = read_png(path("all.png"));
  const int radio_width = int(std::lround(300 * 1024.0 / 660));
  EXPECT_EQ(pixel(all, 1023, 767), 0xFF000000u | blue);
  EXPECT_EQ(pixel(all, 1024 - radio_width, 767), 0xFF000000u | blue);
  EXPECT_EQ(pixel(all, 1024 - radio_width - 1, 767), 0xFF000000u | orange);
  // An outside view of the upper left quarter leaves the rest black.
  write_file("view.cfg",
             "[Window00]\nsize_mm=100,50\nposition=4\n[Default View]\nX=0\nY=0\nSIZE_X=4096\nSIZE_Y=4096\n");
  ok({"panel", path("view.cfg"), "--gauges", gauges, "--screen", "400x400", "-o", path("view.png")});
  const SurfaceHandle view = read_png(path("view.png"));
  EXPECT_EQ(pixel(view, 10, 10), 0xFF000000u | sky);
  EXPECT_EQ(pixel(view, 390, 10), 0xFF000000u);
  EXPECT_EQ(pixel(view, 200, 200), 0xFF000000u | bench::panel_red << 16 | bench::panel_green << 8 | bench::panel_blue)
      << "the window without a background, at the centre (4)";
}

TEST_F(PanelLayout, BoxesOutlineEachGaugeAndLabelIt) {
  ok({"panel", path("panel.cfg"), "--gauges", gauges, "--window", "1", "-o", path("plain.png")});
  ok({"panel", path("panel.cfg"), "--gauges", gauges, "--window", "1", "--boxes", "-o", path("boxes.png")});
  const SurfaceHandle plain = read_png(path("plain.png")), boxes = read_png(path("boxes.png"));
  // The turbine temperature's box: 128 x 128 at (20, 10); its outline's top edge along y = 10,
  // where the round dial leaves the corner clear.
  EXPECT_EQ(pixel(plain, 140, 10), 0xFF000000u | blue);
  EXPECT_EQ(pixel(boxes, 140, 10), 0xFFFFB021u);
  EXPECT_EQ(pixel(boxes, 140, 9), 0xFF000000u | blue) << "nothing outside the box";
  EXPECT_NE(pixel(boxes, 24, 20), pixel(plain, 24, 20)) << "the label's tab at the top-left";
}

TEST_F(PanelLayout, AGaugeNameTwoModulesListIsAnErrorNamingBoth) {
  ::mkdir(path("twins").c_str(), 0755);
  for (const char* name : {"Dravel.so", "Dravel2.so", "Kestrune.so", "Ombrisk.so"})
    std::filesystem::copy_file(gauges + "/" + (std::string(name) == "Dravel2.so" ? "Dravel.so" : name),
                               path(std::string("twins/") + name));
  expect_one_line_failure({"panel", path("panel.cfg"), "--gauges", path("twins"), "-o", path("out")}, "ambiguous",
                          path("panel.cfg") +
                              ":13: gauge00: the gauge \"SDK.FUEL\" is listed by Dravel.so and "
                              "Dravel2.so: name the module file instead (gauge00=Dravel2, X, Y) or "
                              "write MODULE!SDK.FUEL",
                          1);
}

TEST_F(PanelLayout, APanelPastItsBoundsNamesTheLineAtFault) {
  std::string many = "[Window00]\nsize_mm=100,100\n";
  for (int g = 0; g < 65; ++g) many += "gauge" + std::to_string(g) + "=Dravel!SDK.FUEL, 0,0\n";
  write_file("many.cfg", many);
  expect_one_line_failure({"panel", path("many.cfg"), "--gauges", gauges, "-o", path("out.png")}, "65 gauge hosts",
                          path("many.cfg") + ":67: gauge64: the panel would run more than 64 gauge hosts", 1);
  // Two windows of 64 megapixels each: the second is refused before any picture is made.
  write_file("huge.cfg", "[Window00]\nsize_mm=8192,8192\n[Window01]\nsize_mm=8192,8192\n");
  expect_one_line_failure({"panel", path("huge.cfg"), "--gauges", gauges, "-o", path("out")}, "134 megapixels",
                          path("huge.cfg") +
                              ":4: [Window01]'s picture of 8192 x 8192 pixels would bring the panel's "
                              "pictures to 134217728 pixels, more than the 64 megapixels",
                          1);
}

}  // namespace
