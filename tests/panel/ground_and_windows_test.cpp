// What lies under a gauge drawn alone (render, sweep and play --ground: the bench's grey, a colour
// given, or nothing, a transparent picture), and play --panel of a panel of several windows: a
// folder of frames per window, an animation per window by {window} in its name, and the options
// that do not fit. The native twins: the pictures' ground is the bench's, whichever file runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bench/draw/draw_options.h"

#include "tests/panel/panel_test_pictures.h"
#include "tests/support/bench_program_test.h"
#include "tests/support/test_paths.h"

namespace {

using namespace panel_pictures;

class GroundAndWindows : public BenchProgramTest {
 protected:
  void ok(const std::vector<std::string>& args) const {
    const ProgramResult r = run(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  std::string dravel = test_paths::module_path("Dravel");
  std::string gauges = test_paths::module_dir();
};

// The fuel flow's picture is 311 x 302 with its dial from column 9: (0, 0) is a clear pixel.
TEST_F(GroundAndWindows, RenderSweepAndPlayTakeTheirGround) {
  const uint32_t grey = 0xFF000000u | bench::panel_red << 16 | bench::panel_green << 8 | bench::panel_blue;
  const struct {
    std::vector<std::string> ground;
    uint32_t corner;
  } cases[] = {{{}, grey}, {{"--ground", "255,0,0"}, 0xFFFF0000u}, {{"--ground", "none"}, 0x00000000u}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ground.empty() ? "default" : c.ground[1]);
    std::vector<std::string> render{"render", dravel, "--set", "138=3000", "-o", path("r.png")};
    render.insert(render.begin() + 2, c.ground.begin(), c.ground.end());
    ok(render);
    const SurfaceHandle picture = read_png(path("r.png"));
    EXPECT_EQ(pixel(picture, 0, 0), c.corner);
    EXPECT_EQ(pixel(picture, 160, 60) >> 24, 0xFFu) << "the dial itself is opaque on every ground";
    // play's frames and sweep's frames in its sheet stand on the same ground.
    write_file("t.csv", "time,138\n0,3000\n");
    std::vector<std::string> play{"play", dravel, "--timeline", path("t.csv"), "-o", path("frames")};
    play.insert(play.begin() + 2, c.ground.begin(), c.ground.end());
    ok(play);
    EXPECT_EQ(pixel(read_png(path("frames/frame_00000.png")), 0, 0), c.corner);
    std::vector<std::string> sweep{"sweep", dravel, "--var",   "138", "--from", "0",
                                   "--to",  "1",    "--steps", "1",   "-o",     path("s.png")};
    sweep.insert(sweep.begin() + 2, c.ground.begin(), c.ground.end());
    ok(sweep);
    const SurfaceHandle sheet = read_png(path("s.png"));
    // The frame stands 8 pixels in from the sheet's corner; on no ground the sheet is clear there too.
    EXPECT_EQ(pixel(sheet, 8, 8), c.corner);
  }
}

TEST_F(GroundAndWindows, AGroundThatDoesNotParseOrDoesNotFitIsRefused) {
  write_file("t.csv", "time,138\n0,3000\n");
  write_file("one.cfg", "[Window00]\nsize_mm=320,310\ngauge00=Dravel!SDK.FUEL, 0,0\n");
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"render", dravel, "--ground", "1,2", "-o", path("r.png")}, "--ground 1,2: expected RED,GREEN,BLUE"},
      {{"render", dravel, "--ground", "0,0,256", "-o", path("r.png")}, "(each 0 to 255, such as 74,78,82) or none"},
      {{"render", dravel, "--ground", "transparent", "-o", path("r.png")}, "--ground transparent: expected"},
      {{"play", dravel, "--timeline", path("t.csv"), "--ground", "none", "--video", path("v.webm")},
       "--ground none and --video both given: a video has no transparency"},
      {{"play", "--panel", path("one.cfg"), "--gauges", gauges, "--timeline", path("t.csv"), "--ground", "0,0,0", "-o",
        path("frames")},
       "--ground goes with one gauge"},
  };
  for (const auto& c : cases) expect_one_line_failure(c.args, c.args[0] + " " + c.error, c.error, 2);
}

TEST_F(GroundAndWindows, PlayDrivesEveryWindowOfAPanelIntoItsOwnFolderAndFiles) {
  write_file("two.cfg",
             "[Window00]\nsize_mm=320,310\nident=FUEL\ngauge00=Dravel!SDK.FUEL, 0,0\n"
             "[Window01]\nsize_mm=260,260\ngauge00=Ombrisk!KMV PT67R ITT 1, 0,0\n");
  write_file("t.csv", "time,138,144,itt2_on\n0,1000,2000,0\n0.5,9000,12000,1\n");
  ok({"play", "--panel", path("two.cfg"), "--gauges", gauges, "--timeline", path("t.csv"), "-o", path("frames"),
      "--animation", path("flight-{window}.png")});
  EXPECT_EQ(listing(path("frames")),
            (std::vector<std::string>{"FUEL", "FUEL/frame_00000.png", "FUEL/frame_00001.png", "window01",
                                      "window01/frame_00000.png", "window01/frame_00001.png"}));
  EXPECT_EQ(width(read_png(path("frames/FUEL/frame_00001.png"))), 320);
  EXPECT_EQ(width(read_png(path("frames/window01/frame_00001.png"))), 260);
  for (const char* animation : {"flight-FUEL.png", "flight-window01.png"})
    EXPECT_EQ(read_png(path(animation)).get() != nullptr, true) << animation;
  // Each window's last frame is what panel draws of it for the last row.
  ok({"panel", path("two.cfg"), "--gauges", gauges, "--set", "138=9000", "--set", "144=12000", "--named", "itt2_on=1",
      "-o", path("panel")});
  std::string first;
  for (const char* window : {"FUEL", "window01"})
    EXPECT_EQ(differing_pixels(read_png(path(std::string("panel/") + window + ".png")), 0, 0,
                               read_png(path(std::string("frames/") + window + "/frame_00001.png")), &first),
              0)
        << window << ", first at " << first;
  // One window alone, by --window, needs no {window}; without it an animation of one name is refused.
  ok({"play", "--panel", path("two.cfg"), "--gauges", gauges, "--window", "1", "--timeline", path("t.csv"),
      "--animation", path("itt.png")});
  expect_one_line_failure({"play", "--panel", path("two.cfg"), "--gauges", gauges, "--timeline", path("t.csv"),
                           "--video", path("flight.webm")},
                          "a video of one name", "put {window} in the name", 2);
}

}  // namespace
