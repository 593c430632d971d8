// gauge-bench's picture of each shipped module re-skinned through the Windows resource-update
// API (reskin_cases.h; the edit is made under Wine by update-resource.exe, and
// windows_reskin_test.cpp checks the edited files' contents): the render, whose host runs the
// edited file under Wine, shows the new picture. The expected picture is the bench's drawing
// of the gauge's records, stepped by the native twin with the same values, with the bitmaps of
// the edited file; the same drawing with the shipped file's bitmaps must give the shipped file's
// render, so that the comparison holds the render to the file's pictures and nothing else.
#include <cairo.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/draw/canvas.h"
#include "bench/draw/gauge_drawer.h"
#include "bench/file/module_file.h"
#include "bench/host/gauge_session.h"

#include "tests/module_file/reskin_cases.h"
#include "tests/support/module_file_test_support.h"
#include "tests/support/run_program.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;

std::string shipped_file(const std::string& module) {
  return std::string(WIN32_BUILD_DIR) + "/modules/" + module + (module == "Ombrisk" ? ".gau" : ".dll");
}

// The state each gauge is drawn in: every element in view, the needles away from their stops.
struct State {
  std::map<int32_t, double> variables;
  std::map<std::string, int32_t> named;
};
State state_of(const std::string& module) {
  if (module == "Dravel") return {{{138, 2500.0}}, {}};
  if (module == "Kestrune") return {{{61, 87.9}, {73, -1234.0}, {78, 10.0}, {80, 30.0}, {83, 271.5}}, {}};
  return {{{144, 8000.0}}, {{"itt2_on", 1}}};
}

std::vector<std::string> render_arguments(const std::string& module) {
  std::vector<std::string> args;
  const State s = state_of(module);
  for (const auto& [token, value] : s.variables)
    args.insert(args.end(), {"--set", std::to_string(token) + "=" + std::to_string(value)});
  for (const auto& [name, value] : s.named) args.insert(args.end(), {"--named", name + "=" + std::to_string(value)});
  return args;
}

// A picture's pixels as 0xRRGGBB, top row first.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

Picture read_png(const std::string& path) {
  cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
  Picture p;
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_flush(surface);
    p.width = cairo_image_surface_get_width(surface);
    p.height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x)
        p.pixels.push_back(reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride)[x] & 0xFFFFFF);
  }
  cairo_surface_destroy(surface);
  return p;
}

// The first pixel in which two pictures differ, and how many do; "" if they are the same.
std::string difference(const Picture& a, const Picture& b) {
  if (a.width != b.width || a.height != b.height)
    return "sizes " + std::to_string(a.width) + "x" + std::to_string(a.height) + " and " + std::to_string(b.width) +
           "x" + std::to_string(b.height);
  size_t first = a.pixels.size(), count = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i)
    if (a.pixels[i] != b.pixels[i]) {
      first = std::min(first, i);
      ++count;
    }
  if (count == 0) return "";
  char text[128];
  std::snprintf(text, sizeof text, "%zu pixels differ, the first at (%zu, %zu): 0x%06X and 0x%06X", count,
                first % a.width, first / a.width, a.pixels[first], b.pixels[first]);
  return text;
}

// The bench's drawing of the gauge as its native twin shows it in the module's state, with the
// bitmaps of the module file at `bitmaps_from`.
Picture expected_picture(const std::string& module, const std::string& bitmaps_from) {
  bench::GaugeSession twin(test_paths::module_path(module));
  const State s = state_of(module);
  for (const auto& [token, value] : s.variables) twin.variables[token] = value;
  for (const auto& [name, value] : s.named) twin.host().set_named(name, value);
  twin.step();
  const bench::ModuleFile file = bench::read_module_file(bitmaps_from);
  const bench::GaugeDrawer drawer(file, twin.elements(), twin.gauge_name());
  bench::Canvas canvas(drawer.width(), drawer.height());
  drawer.draw(canvas.context(), twin.values(), bench::DrawOptions{});
  Picture p{canvas.width(), canvas.height(), {}};
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) p.pixels.push_back(canvas.pixel(x, y) & 0xFFFFFF);
  return p;
}

class ReskinRender : public testing::TestWithParam<reskin::Case> {
 protected:
  ProgramResult run(const std::string& program, const std::vector<std::string>& args) const {
    return run_program(program, args, scratch.path().string());
  }
  // gauge-bench's render of a module file in the case's state.
  Picture render(const std::string& module_path, const std::string& png) {
    std::vector<std::string> args{"render", module_path, "-o", (scratch.path() / png).string()};
    const std::vector<std::string> state = render_arguments(GetParam().module);
    args.insert(args.end(), state.begin(), state.end());
    const ProgramResult r = run(GAUGE_BENCH_PATH, args);
    EXPECT_EQ(r.exit_code, 0) << "gauge-bench render " << module_path << ": " << r.err;
    return read_png((scratch.path() / png).string());
  }

  module_file_test::ScratchDir scratch;
};

TEST_P(ReskinRender, ShowsTheNewPicture) {
  const reskin::Case& c = GetParam();
  const std::string shipped = shipped_file(c.module);
  const bench::ModuleFile file = bench::read_module_file(shipped);
  const bench::FileResource* old_bitmap = bench::find_resource(file, bench::resource_type_bitmap, c.bitmap, c.language);
  ASSERT_NE(old_bitmap, nullptr);
  const fs::path edited = scratch.path() / fs::path(shipped).filename(), bitmap = scratch.path() / "bitmap.bin";
  fs::copy_file(shipped, edited);
  module_file_test::write_bytes(bitmap, reskin::replacement(c, old_bitmap->data));

  const std::string wine = program_on_path("wine");
  ASSERT_FALSE(wine.empty()) << "no wine on PATH";
  // Under Wine the Unix root is drive Z.
  const ProgramResult update =
      run(wine, {std::string(WIN32_BUILD_DIR) + "/bin/update-resource.exe", "Z:" + edited.string(),
                 std::to_string(bench::resource_type_bitmap), std::to_string(c.bitmap), std::to_string(c.language),
                 "Z:" + bitmap.string()});
  ASSERT_EQ(update.exit_code, 0) << "update-resource: " << update.err;

  const Picture before = render(shipped, "shipped.png"), after = render(edited.string(), "edited.png");
  ASSERT_GT(before.pixels.size(), 0u);
  ASSERT_GT(after.pixels.size(), 0u);
  ASSERT_EQ(difference(before, expected_picture(c.module, shipped)), "")
      << "the bench's drawing with the shipped bitmaps is not the shipped file's render";
  EXPECT_EQ(difference(after, expected_picture(c.module, edited.string())), "")
      << "the render of the edited file is not the gauge drawn with its bitmaps";
  if (c.upside_down) {
    EXPECT_NE(difference(after, before), "") << "the new picture does not show";
  } else {
    EXPECT_EQ(difference(after, before), "") << "a bitmap replaced with its own bytes changed the picture";
  }

  // What a panel builder runs next: the edited file passes the drop-in checks once its checksum,
  // which the resource-update API leaves as it was, is written again.
  const ProgramResult checked = run(GAUGE_BENCH_PATH, {"check", edited.string(), "--fix-checksum", "--no-contract"});
  EXPECT_EQ(checked.exit_code, 0) << "gauge-bench check --fix-checksum " << edited << ":\n"
                                  << checked.out << checked.err;
}

INSTANTIATE_TEST_SUITE_P(Modules, ReskinRender, testing::ValuesIn(reskin::all_cases()),
                         [](const auto& info) { return info.param.name(); });

}  // namespace
