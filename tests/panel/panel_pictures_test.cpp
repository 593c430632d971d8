// gauge-bench panel and play --panel run as programs: the example panel drawn from the shipped
// modules under Wine is the gauges' own render pictures (on no ground) laid over the background at
// their places, pixel for pixel, their key colour showing the window beneath as the host composes;
// scaled gauges are their pictures resampled with the box filter, free of the aliasing a
// nearest-pixel shrink shows and with an alpha edge rather than a fringe of any ground; the same
// gauge may stand twice and a named cell reaches both; a timeline drives the whole window.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/draw/box_paint.h"
#include "bench/draw/cairo_handles.h"
#include "bench/file/window_bitmap.h"
#include "bench/view/panel_config.h"

#include "tests/panel/panel_test_pictures.h"
#include "tests/support/bench_program_test.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

using bench::SurfaceHandle;
using namespace panel_pictures;

std::string shipped(const std::string& file) { return std::string(WIN32_BUILD_DIR) + "/modules/" + file; }
std::string shipped_dir() { return std::string(WIN32_BUILD_DIR) + "/modules"; }
std::string example_config() { return test_paths::source_dir() + "/examples/panel/panel.cfg"; }

class PanelPictures : public BenchProgramTest {
 protected:
  // Runs gauge-bench and expects it to succeed.
  void ok(const std::vector<std::string>& args) const {
    const ProgramResult r = run(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  // The render picture of a shipped module with `values`.
  SurfaceHandle render(const std::string& module, const std::vector<std::string>& values,
                       const std::string& name) const {
    std::vector<std::string> args{"render", shipped(module)};
    args.insert(args.end(), values.begin(), values.end());
    args.insert(args.end(), {"-o", path(name)});
    const ProgramResult r = run(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return read_png(path(name));
  }
};

const std::vector<std::string> telling_values = {"--set", "138=5000", "--set", "144=6522", "--named", "itt2_on=1",
                                                 "--set", "83=45",    "--set", "78=5",     "--set",   "80=-10",
                                                 "--set", "61=250",   "--set", "73=12000"};

TEST_F(PanelPictures, TheExamplePanelFromTheShippedModulesIsTheirRenderPicturesOverItsBackground) {
  std::vector<std::string> args{"panel", example_config(), "--gauges", shipped_dir()};
  args.insert(args.end(), telling_values.begin(), telling_values.end());
  args.insert(args.end(), {"-o", path("panel.png")});
  const ProgramResult r = run(args);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "") << "the example panel reads every key it holds and sets only tokens its gauges read";
  const SurfaceHandle panel = read_png(path("panel.png"));
  const bench::WindowBitmap background =
      bench::read_window_bitmap(test_paths::source_dir() + "/examples/panel/panel_background.bmp");
  ASSERT_EQ(width(panel), background.width);
  ASSERT_EQ(height(panel), background.height);
  const auto under = [&](int x, int y) { return background.pixels[size_t(y) * background.width + x]; };

  // Where each gauge stands, from the configuration itself; its picture as render draws it alone
  // on no ground, laid over the background there.
  const bench::cli::PanelConfig config = bench::cli::read_panel_config(example_config());
  ASSERT_EQ(config.windows.size(), 1u);
  const std::map<std::string, std::string> files = {
      {"Dravel", "Dravel.dll"}, {"Kestrune", "Kestrune.dll"}, {"Ombrisk", "Ombrisk.gau"}};
  struct Placed {
    int x, y;
    SurfaceHandle picture;
  };
  std::vector<Placed> placed;
  for (const auto& g : config.windows[0].gauges) {
    SCOPED_TRACE(g.module);
    ASSERT_FALSE(g.width) << "the example draws every gauge at its own size";
    // render takes the panel's named cell only for the gauge that registers it.
    std::vector<std::string> values = telling_values;
    if (g.module != "Ombrisk") values.erase(values.begin() + 4, values.begin() + 6);
    values.insert(values.end(), {"--ground", "none"});
    placed.push_back({g.x, g.y, render(files.at(g.module), values, g.module + ".png")});
    const SurfaceHandle& picture = placed.back().picture;
    int clear = 0, off = 0;
    std::string first;
    for (int y = 0; y < height(picture); ++y)
      for (int x = 0; x < width(picture); ++x) {
        const uint32_t top = pixel(picture, x, y);
        clear += (top >> 24) == 0;
        // Where the gauge is clear the background shows as stored; elsewhere the gauge lies over it.
        if (channel_difference(pixel(panel, g.x + x, g.y + y), over(top, under(g.x + x, g.y + y))) >
                ((top >> 24) % 255 ? 1 : 0) &&
            off++ == 0)
          first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
      }
    EXPECT_GT(clear, 1000) << "the gauge's key colour must leave part of its box clear";
    EXPECT_EQ(off, 0) << "pixels of the box off its picture over the background, first at " << first;
  }
  ASSERT_EQ(placed.size(), 3u);
  // Everywhere else the background, as stored.
  int differing = 0;
  for (int y = 0; y < height(panel); ++y)
    for (int x = 0; x < width(panel); ++x) {
      bool covered = false;
      for (const Placed& p : placed)
        covered = covered || (x >= p.x && y >= p.y && x < p.x + width(p.picture) && y < p.y + height(p.picture));
      if (!covered) differing += pixel(panel, x, y) != under(x, y);
    }
  EXPECT_EQ(differing, 0) << "pixels of the background differ from the bitmap";
}

TEST_F(PanelPictures, ScaledGaugesAreTheirPicturesBoxFilteredNotAliasedWithAlphaEdges) {
  // The turbine temperature at about half its 255 pixels, and the fuel flow at twice its size,
  // over an orange window: the round dials' edges must blend into the orange, not into a grey.
  constexpr uint32_t orange = 0xF08010;
  write_file("orange.bmp", plain_bitmap(4, 4, orange));
  write_file("scaled.cfg",
             "[Window00]\nfile=orange.bmp\nsize_mm=800,620\n"
             "gauge00=Ombrisk!KMV PT67R ITT 1, 3,5, 128\n"
             "gauge01=Dravel!SDK.FUEL, 150,0, 622,604\n");
  ok({"panel", path("scaled.cfg"), "--gauges", shipped_dir(), "--set", "144=8494", "--set", "138=2500", "-o",
      path("panel.png")});
  const SurfaceHandle panel = read_png(path("panel.png"));
  const SurfaceHandle itt = render("Ombrisk.gau", {"--set", "144=8494", "--ground", "none"}, "itt.png");
  const SurfaceHandle fuel = render("Dravel.dll", {"--set", "138=2500", "--ground", "none"}, "fuel.png");
  ASSERT_EQ(width(itt), 255);
  ASSERT_EQ(width(fuel), 311);
  ASSERT_EQ(height(fuel), 302);

  // Resampling commutes with laying a picture over one plain colour (both are linear in
  // premultiplied colour), so each scaled gauge is its picture over orange resampled, to within
  // the rounding of the two orders.
  const SurfaceHandle itt_over = laid_over(itt, 0xFF000000u | orange);
  const SurfaceHandle half = resampled(itt_over, 128, 128);  // W alone keeps the aspect
  const SurfaceHandle twice = resampled(laid_over(fuel, 0xFF000000u | orange), 622, 604);
  std::string first;
  EXPECT_EQ(pixels_off_by_more(panel, 3, 5, half, 2, &first), 0) << "half size, first at " << first;
  EXPECT_EQ(pixels_off_by_more(panel, 150, 0, twice, 2, &first), 0) << "double size, first at " << first;
  EXPECT_EQ(pixel(panel, 3, 5), 0xFF000000u | orange) << "the half-size dial's clear corner shows the window";

  // The half-size gauge stays near the average of the pixels under each of its own (0.04 levels
  // a channel when written), where a nearest-pixel shrink breaks the needle and the marks up (2.9)
  // and a plain bilinear one, which reads 4 of the 4 to 9 pixels under each, is 1.3 off.
  const double filtered = mean_difference_from_area_average(itt_over, half);
  const double aliased = mean_difference_from_area_average(itt_over, nearest_shrink(itt_over, 128, 128));
  EXPECT_LT(filtered, 0.4) << "mean difference per channel from the area average";
  EXPECT_GT(aliased, 1.0) << "the measure must tell an aliased shrink from a filtered one";
}

TEST_F(PanelPictures, TheSameGaugeStandsTwiceAndATimelineDrivesTheWindow) {
  // A twin's two turbine temperatures: two gauge lines, two hosts, one named cell for both.
  write_file("twin.cfg",
             "[Window00]\nsize_mm=520,260\n"
             "gauge00=Ombrisk!KMV PT67R ITT 1, 0,0\n"
             "gauge01=ombrisk!KMV PT67R ITT 1, 260,0\n");
  write_file("timeline.csv", "time,144,itt2_on\n0,6522,0\n0.5,12438,1\n");
  ok({"play", "--panel", path("twin.cfg"), "--gauges", shipped_dir(), "--timeline", path("timeline.csv"), "--animation",
      path("twin.png"), "-o", path("frames")});
  EXPECT_EQ(listing(path("frames")), (std::vector<std::string>{"frame_00000.png", "frame_00001.png"}));
  const SurfaceHandle day = render("Ombrisk.gau", {"--set", "144=6522", "--named", "itt2_on=0"}, "day.png");
  const SurfaceHandle lit = render("Ombrisk.gau", {"--set", "144=12438", "--named", "itt2_on=1"}, "lit.png");
  std::string first;
  ASSERT_GT(differing_pixels(day, 0, 0, lit, &first), 0) << "the two rows must look different";
  const struct {
    const char* frame;
    const SurfaceHandle& expected;
  } rows[] = {{"frames/frame_00000.png", day}, {"frames/frame_00001.png", lit}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.frame);
    const SurfaceHandle frame = read_png(path(row.frame));
    ASSERT_EQ(width(frame), 520);
    EXPECT_EQ(differing_pixels(frame, 0, 0, row.expected, &first), 0) << "left gauge, first at " << first;
    EXPECT_EQ(differing_pixels(frame, 260, 0, row.expected, &first), 0) << "right gauge, first at " << first;
  }
  // The panel command draws the same window for the same values.
  ok({"panel", path("twin.cfg"), "--gauges", shipped_dir(), "--set", "144=12438", "--named", "itt2_on=1", "-o",
      path("panel.png")});
  EXPECT_EQ(differing_pixels(read_png(path("panel.png")), 0, 0, read_png(path("frames/frame_00001.png")), &first), 0);
}

// The native twin: the background's dimming is the bench's, whichever file the gauge runs from.
TEST_F(PanelPictures, AtNightTheBackgroundIsDimmedAsTheGaugesAre) {
  // A 24-bit background of 2 x 1 pixels, stretched: light grey on the left, orange on the right.
  std::string bmp(14 + 40 + 8, '\0');
  const auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp[at + i] = char(v >> (8 * i));
  };
  bmp[0] = 'B';
  bmp[1] = 'M';
  put32(10, 54);
  put32(14, 40);
  put32(18, 2);
  put32(22, 1);
  bmp[26] = 1;
  bmp[28] = 24;
  const unsigned char pixels[] = {0xC8, 0xC8, 0xC8, 0x10, 0x80, 0xF0};  // blue, green, red
  bmp.replace(54, 6, reinterpret_cast<const char*>(pixels), 6);
  write_file("bg.bmp", bmp);
  write_file("night.cfg", "[Window00]\nfile=BG.BMP\nsize_mm=400,320\ngauge00=Dravel!SDK.FUEL, 80,10\n");
  ok({"panel", path("night.cfg"), "--gauges", test_paths::module_dir(), "--set", "138=7500", "--night", "-o",
      path("night.png")});
  const SurfaceHandle panel = read_png(path("night.png"));
  const auto dim = [](uint32_t c) { return uint32_t(c * 0.3 + 0.5); };
  EXPECT_EQ(pixel(panel, 0, 0), 0xFF000000u | dim(0xC8) << 16 | dim(0xC8) << 8 | dim(0xC8));
  EXPECT_EQ(pixel(panel, 399, 319), 0xFF000000u | dim(0xF0) << 16 | dim(0x80) << 8 | dim(0x10));
  ok({"render", test_paths::module_path("Dravel"), "--set", "138=7500", "--night", "--ground", "none", "-o",
      path("dravel.png")});
  // The gauge lies over the dimmed background: its clear corner at (80, 10) shows the dimmed grey.
  const SurfaceHandle gauge = read_png(path("dravel.png"));
  ASSERT_EQ(pixel(gauge, 0, 0) >> 24, 0u);
  EXPECT_EQ(pixel(panel, 80, 10), 0xFF000000u | dim(0xC8) << 16 | dim(0xC8) << 8 | dim(0xC8));
  int off = 0;
  for (int y = 0; y < height(gauge); ++y)
    for (int x = 0; x < width(gauge); ++x)
      off += (pixel(gauge, x, y) >> 24) == 255 && pixel(panel, 80 + x, 10 + y) != pixel(gauge, x, y);
  EXPECT_EQ(off, 0) << "opaque pixels of the gauge differ from render's";
}

TEST_F(PanelPictures, EveryWindowIsWrittenIntoAFolderByIdentOrNumber) {
  write_file("two.cfg",
             "[Window00]\nsize_mm=320,320\nident=FUEL\ngauge00=Dravel!SDK.FUEL, 5,5\n"
             "[Window01]\nsize_mm=100,60\nident=../../outside\n");
  // The native twin: the outputs are the subject here, not the module.
  ok({"panel", path("two.cfg"), "--gauges", test_paths::module_dir(), "-o", path("pictures")});
  EXPECT_EQ(listing(path("pictures")), (std::vector<std::string>{"FUEL.png", "window01.png"}));
  EXPECT_EQ(width(read_png(path("pictures/window01.png"))), 100);
  // One window alone to a file or to standard output, at a scale.
  ok({"panel", path("two.cfg"), "--gauges", test_paths::module_dir(), "--window", "1", "--scale", "0.5", "-o",
      path("small.png")});
  EXPECT_EQ(width(read_png(path("small.png"))), 50);
  EXPECT_EQ(height(read_png(path("small.png"))), 30);
  const ProgramResult out =
      run({"panel", path("two.cfg"), "--gauges", test_paths::module_dir(), "--window", "1", "-o", "-"});
  ASSERT_EQ(out.exit_code, 0) << out.err;
  EXPECT_EQ(out.out.rfind("\x89PNG", 0), 0u);
}

}  // namespace
