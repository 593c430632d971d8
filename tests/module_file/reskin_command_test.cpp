// gauge-bench reskin as a panel builder uses it, on each shipped module: the bitmaps written out
// by gauge-bench bitmaps, the face edited (its colours turned about, part of what was
// transparent made so by the PNG's alpha instead, near-black kept near-black), put back with
// reskin --from. The Windows loader then loads the result under Wine and LoadBitmap finds the
// new face's pixels (load-bitmap.exe), the key colour exactly where the picture was transparent;
// the resource-update API edits the result again, and the bench and the loader read that edit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "bench/draw/bitmap_overlay.h"
#include "bench/file/bitmap_conversion.h"
#include "bench/file/module_file.h"
#include "bench/file/picture.h"

#include "tests/support/module_file_test_support.h"
#include "tests/support/pattern_bitmap.h"
#include "tests/support/published_gauges.h"
#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;

std::string shipped_file(const std::string& module) {
  return std::string(WIN32_BUILD_DIR) + "/modules/" + module + (module == "Ombrisk" ? ".gau" : ".dll");
}

// What a builder's edit makes of a pixel of the face: black (the key colour) stays black, but
// in the top rows it becomes a transparent pixel of another colour instead; every other colour
// is turned about, (r, g, b) to (255 - r, 255 - g, 255 - b), never to black: a white pixel, and
// every pixel of rows 40 to 43, becomes (1, 1, 1), which must stay the near-black it is.
bench::Rgba edited(const bench::Rgba& p, int y) {
  if (p.r == 0 && p.g == 0 && p.b == 0) return y < 40 ? bench::Rgba{200, 10, 10, 0} : p;
  if (y >= 40 && y < 44) return {1, 1, 1, 255};
  bench::Rgba e{static_cast<uint8_t>(255 - p.r), static_cast<uint8_t>(255 - p.g), static_cast<uint8_t>(255 - p.b), 255};
  if (e.r == 0 && e.g == 0 && e.b == 0) e = {1, 1, 1, 255};
  return e;
}
bench::Rgba shown(const bench::Rgba& e) { return e.a < 128 ? bench::Rgba{0, 0, 0, 255} : e; }

// A bitmap as load-bitmap.exe wrote it: width, height, then red, green, blue, top row first.
struct Loaded {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  bench::Rgba at(int x, int y) const {
    const size_t i = 3 * (static_cast<size_t>(y) * width + x);
    return {rgb[i], rgb[i + 1], rgb[i + 2], 255};
  }
};
Loaded read_loaded(const fs::path& path) {
  const std::vector<uint8_t> bytes = module_file_test::read_bytes(path.string());
  Loaded l;
  if (bytes.size() < 8) return l;
  l.width = static_cast<int>(module_file_test::get32(bytes, 0));
  l.height = static_cast<int>(module_file_test::get32(bytes, 4));
  l.rgb.assign(bytes.begin() + 8, bytes.end());
  return l;
}

class ReskinCommand : public testing::TestWithParam<std::string> {
 protected:
  ProgramResult run(const std::string& program, const std::vector<std::string>& args) const {
    return run_program(program, args, scratch.path().string());
  }
  ProgramResult bench(const std::vector<std::string>& args) const { return run(GAUGE_BENCH_PATH, args); }
  ProgramResult wine(const std::string& exe, std::vector<std::string> args) const {
    args.insert(args.begin(), std::string(WIN32_BUILD_DIR) + "/bin/" + exe);
    return run(program_on_path("wine"), args);
  }
  // The bitmap LoadBitmap gives for `id` of the module at `path`.
  Loaded load_bitmap(const fs::path& path, uint32_t id) const {
    const fs::path out = scratch.path() / "loaded.rgb";
    const ProgramResult r = wine("load-bitmap.exe", {"Z:" + path.string(), std::to_string(id), "Z:" + out.string()});
    EXPECT_EQ(r.exit_code, 0) << "load-bitmap.exe " << path << " " << id << ": " << r.err;
    return read_loaded(out);
  }

  module_file_test::ScratchDir scratch;
};

TEST_P(ReskinCommand, TheWindowsLoaderFindsTheNewFaceAndTheResourceApiEditsItAgain) {
  ASSERT_FALSE(program_on_path("wine").empty()) << "no wine on PATH";
  const std::string module = GetParam(), shipped = shipped_file(module);
  const fs::path folder = scratch.path() / "bitmaps", edited_module = scratch.path() / fs::path(shipped).filename();
  ProgramResult r = bench({"bitmaps", shipped, "-o", folder.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;

  // The face, and for Ombrisk its copy that the icons name, edited; the other files as written.
  const std::vector<uint32_t> faces =
      module == "Ombrisk" ? std::vector<uint32_t>{0x1000, 0x3000} : std::vector<uint32_t>{0x1000};
  const bench::Picture face = bench::read_picture_file((folder / "0x1000.png").string());
  bench::Picture new_face = face;
  for (int y = 0; y < face.height; ++y)
    for (int x = 0; x < face.width; ++x)
      new_face.pixels[static_cast<size_t>(y) * face.width + x] = edited(face.at(x, y), y);
  const std::vector<uint8_t> png = bench::picture_png(new_face);
  for (uint32_t id : faces) module_file_test::write_bytes(folder / (id == 0x1000 ? "0x1000.png" : "0x3000.png"), png);
  r = bench({"reskin", shipped, "--from", folder.string(), "-o", edited_module.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("0x1000  " + std::to_string(face.width) + "x" + std::to_string(face.height) + "  from"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("unchanged"), std::string::npos) << "the bitmaps not edited are told as kept: " << r.out;

  // The loader's pixels: the edit, with the key colour where the picture was transparent or black
  // and nowhere else. A picture of more than 256 colours is reduced, each pixel then near its own.
  std::set<uint32_t> colours;
  for (const bench::Rgba& p : new_face.pixels) {
    const bench::Rgba c = shown(p);
    colours.insert(uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b);
  }
  const int tolerance = colours.size() <= 256 ? 0 : 12;
  const bench::Rgba black{0, 0, 0, 255};
  for (uint32_t id : faces) {
    const Loaded loaded = load_bitmap(edited_module, id);
    ASSERT_EQ(loaded.width, face.width);
    ASSERT_EQ(loaded.height, face.height);
    size_t wrong = 0, key = 0, near_black = 0;
    for (int y = 0; y < face.height; ++y)
      for (int x = 0; x < face.width; ++x) {
        const bench::Rgba want = shown(new_face.at(x, y)), got = loaded.at(x, y);
        const bool near = std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
                          std::abs(got.b - want.b) <= tolerance;
        if ((!near || (got == black) != (want == black)) && wrong++ == 0)
          ADD_FAILURE() << module << " bitmap " << id << " pixel (" << x << ", " << y << "): " << int(got.r) << ","
                        << int(got.g) << "," << int(got.b) << ", not " << int(want.r) << "," << int(want.g) << ","
                        << int(want.b);
        key += want == black;
        near_black += want == bench::Rgba{1, 1, 1, 255};
      }
    EXPECT_EQ(wrong, 0u) << module << " bitmap " << id;
    EXPECT_GT(key, 0u) << "the face has no transparent pixel to keep";
    EXPECT_GT(near_black, 0u) << "the face has no near-black pixel that must not turn transparent";
  }

  // The resource-update API edits the result again: the needle replaced with a pattern of its
  // size, which the loader and the bench then find, the new face beside it as it was.
  const bench::ModuleFile before = bench::read_module_file(edited_module.string());
  const bench::FileResource* needle = bench::find_resource(before, bench::resource_type_bitmap, 0x2000);
  ASSERT_NE(needle, nullptr);
  const bench::DibImage old_needle = bench::decode_dib(needle->data);
  const std::vector<uint8_t> pattern = test_bitmaps::pattern_bitmap(old_needle.width(), old_needle.height());
  const fs::path pattern_file = scratch.path() / "pattern.bin";
  module_file_test::write_bytes(pattern_file, pattern);
  r = wine("update-resource.exe", {"Z:" + edited_module.string(), "2", "8192", std::to_string(needle->language),
                                   "Z:" + pattern_file.string()});
  ASSERT_EQ(r.exit_code, 0) << "update-resource.exe: " << r.err;
  const Loaded loaded_needle = load_bitmap(edited_module, 0x2000);
  ASSERT_EQ(loaded_needle.width, old_needle.width());
  for (int y = 0; y < loaded_needle.height; ++y)
    for (int x = 0; x < loaded_needle.width; ++x) {
      const test_bitmaps::Rgb c = test_bitmaps::pattern_colour(test_bitmaps::pattern_index(x, y));
      ASSERT_EQ(loaded_needle.at(x, y), (bench::Rgba{c.r, c.g, c.b, 255})) << "needle pixel (" << x << ", " << y << ")";
    }
  const bench::ModuleFile after = bench::read_module_file(edited_module.string());
  EXPECT_TRUE(bench::find_resource(after, bench::resource_type_bitmap, 0x2000)->data == pattern);
  EXPECT_TRUE(bench::find_resource(after, bench::resource_type_bitmap, 0x1000)->data ==
              bench::find_resource(before, bench::resource_type_bitmap, 0x1000)->data);
  // The resource API leaves the checksum stale; once it is written, the edits pass against the
  // shipped file: the same sections, bitmaps of the same size and format.
  r = bench({"check", edited_module.string(), "--fix-checksum", "--no-contract", "--against", shipped});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

INSTANTIATE_TEST_SUITE_P(Modules, ReskinCommand, testing::Values("Dravel", "Kestrune", "Ombrisk"),
                         [](const auto& info) { return info.param; });

}  // namespace
