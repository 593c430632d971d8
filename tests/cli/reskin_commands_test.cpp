// gauge-bench bitmaps, reskin and check --against, run as programs on the shipped modules and
// their native twins: the bitmaps come out in their own pixels with the points measured in them;
// put back unedited they give the very file; pictures of every kind a builder may hand in (PNG
// with alpha, BMPs of 8, 24 and 32 bits, more than 256 colours) go in with the key colour exact
// and the rest of the module untouched; what cannot go in is refused with a line that says why;
// and check --against tells each kind of broken re-skin apart from a sound one.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bench/draw/bitmap_overlay.h"
#include "bench/file/bitmap_conversion.h"
#include "bench/file/byte_writer.h"
#include "bench/file/element_points.h"
#include "bench/file/module_file.h"
#include "bench/file/pe_checksum.h"
#include "bench/file/picture.h"
#include "bench/file/resource_writer.h"

#include "tests/support/bench_program_test.h"
#include "tests/support/module_file_test_support.h"
#include "tests/support/published_bitmaps.h"
#include "tests/support/published_gauges.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string shipped(const std::string& module) {
  return std::string(WIN32_BUILD_DIR) + "/modules/" + module + (module == "Ombrisk" ? ".gau" : ".dll");
}
std::string twin(const std::string& module) { return test_paths::module_path(module); }

const bench::FileResource& bitmap_of(const bench::ModuleFile& file, uint32_t id) {
  const bench::FileResource* r = bench::find_resource(file, bench::resource_type_bitmap, id);
  if (!r) throw std::runtime_error("no bitmap " + std::to_string(id) + " in " + file.path);
  return *r;
}

// A picture of `width` x `height` with a transparent square, a black square and a near-black
// (1, 1, 1) one: of `colours` distinct colours (tints, none of them black) when that is 256 or
// fewer, else a smooth gradient of thousands, as a face drawn with shading has.
bench::Picture test_picture(int width, int height, int colours) {
  bench::Picture p;
  p.width = width;
  p.height = height;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int i = (x + y * width) % colours;
      bench::Rgba c{static_cast<uint8_t>(10 + i % 240), static_cast<uint8_t>(30 + (i * 7) % 200),
                    static_cast<uint8_t>(2 + i % 3), 255};
      if (colours > 256)
        c = {static_cast<uint8_t>(20 + 230 * x / width), static_cast<uint8_t>(20 + 230 * y / height),
             static_cast<uint8_t>(60 + (x + y) % 7), 255};
      if (x < 10 && y < 10) c = {90, 40, 200, 0};  // transparent, whatever its colour
      if (x >= 10 && x < 20 && y < 10) c = {0, 0, 0, 255};
      if (x >= 20 && x < 30 && y < 10) c = {1, 1, 1, 255};
      // Colours a step from black, which a reduction must not take to the key colour.
      if (x >= 30 && x < 40 && y < 10 && (x + y) % 4 != 0)
        c = {static_cast<uint8_t>(x % 2), static_cast<uint8_t>(y % 2), static_cast<uint8_t>((x / 2 + y) % 2), 255};
      if (c.r == 0 && c.g == 0 && c.b == 0 && x >= 30) c.b = 1;
      p.pixels.push_back(c);
    }
  return p;
}

// The picture as a BMP file of 8 (at most 256 colours, alpha ignored), 24 or 32 bits (the last
// with an alpha mask in a 124-byte header), bottom-up.
std::vector<uint8_t> bmp_file(const bench::Picture& p, int bits) {
  const uint32_t header = bits == 32 ? 124 : 40;
  std::vector<bench::Rgba> palette;
  std::map<uint32_t, uint8_t> index;
  if (bits == 8)
    for (const bench::Rgba& c : p.pixels) {
      const uint32_t k = uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
      if (index.emplace(k, static_cast<uint8_t>(palette.size())).second) palette.push_back(c);
    }
  const size_t stride = (static_cast<size_t>(p.width) * bits / 8 + 3) / 4 * 4;
  const size_t pixels_at = 14 + header + 4 * palette.size();
  std::vector<uint8_t> b(pixels_at + stride * p.height, 0);
  b[0] = 'B';
  b[1] = 'M';
  bench::write_u32(b, 2, static_cast<uint32_t>(b.size()));
  bench::write_u32(b, 10, static_cast<uint32_t>(pixels_at));
  bench::write_u32(b, 14, header);
  bench::write_u32(b, 18, static_cast<uint32_t>(p.width));
  bench::write_u32(b, 22, static_cast<uint32_t>(p.height));
  bench::write_u16(b, 26, 1);
  bench::write_u16(b, 28, static_cast<uint16_t>(bits));
  bench::write_u32(b, 30, bits == 32 ? 3 : 0);  // bit fields for 32
  bench::write_u32(b, 46, static_cast<uint32_t>(palette.size()));
  if (bits == 32) {
    bench::write_u32(b, 54, 0x00FF0000);
    bench::write_u32(b, 58, 0x0000FF00);
    bench::write_u32(b, 62, 0x000000FF);
    bench::write_u32(b, 66, 0xFF000000);
  }
  for (size_t i = 0; i < palette.size(); ++i) {
    b[14 + header + 4 * i] = palette[i].b;
    b[14 + header + 4 * i + 1] = palette[i].g;
    b[14 + header + 4 * i + 2] = palette[i].r;
  }
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const bench::Rgba& c = p.at(x, y);
      const size_t at = pixels_at + stride * (p.height - 1 - y) + static_cast<size_t>(x) * bits / 8;
      if (bits == 8) {
        b[at] = index.at(uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b);
      } else {
        b[at] = c.b;
        b[at + 1] = c.g;
        b[at + 2] = c.r;
        if (bits == 32) b[at + 3] = c.a;
      }
    }
  return b;
}

class ReskinCommands : public BenchProgramTest {
 protected:
  json document(const ProgramResult& r) const {
    const json doc = json::parse(r.out, nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << r.out << r.err;
    return doc;
  }
  // check --json --no-contract, each check's result and what it found, by name.
  std::map<std::string, std::pair<std::string, std::string>> check(const std::string& module,
                                                                   const std::string& against) const {
    const ProgramResult r = run({"check", module, "--json", "--no-contract", "--against", against});
    std::map<std::string, std::pair<std::string, std::string>> checks;
    const json doc = document(r);
    if (doc.is_discarded()) return checks;
    for (const json& c : doc["checks"]) checks[c["name"]] = {c["result"], c["found"]};
    return checks;
  }
  // A module in the scratch folder: `from` with its resources as `change` leaves them, then its
  // bytes as `patch` leaves them (the checksum then made true again).
  std::string planted(const std::string& from, const std::string& name,
                      const std::function<void(std::vector<bench::FileResource>&)>& change,
                      const std::function<void(std::vector<uint8_t>&)>& patch = {}) const {
    const bench::ModuleFile file = bench::read_module_file(from);
    std::vector<bench::FileResource> resources = file.resources;
    change(resources);
    std::vector<uint8_t> bytes = bench::with_resources(file, resources);
    if (patch) {
      patch(bytes);
      if (file.format == bench::ModuleFile::Format::pe32) {
        const bench::StoredChecksum sum = bench::read_pe_checksum(bytes);
        module_file_test::put32(bytes, sum.offset, sum.computed);
      }
    }
    module_file_test::write_bytes(path(name), bytes);
    return path(name);
  }
};

TEST_F(ReskinCommands, BitmapsWritesEachBitmapInItsOwnPixelsWithThePointsMeasuredInIt) {
  for (const published::Gauge& g : published::gauges)
    for (const std::string& module : {shipped(g.module), twin(g.module)}) {
      SCOPED_TRACE(module);
      fs::remove_all(path("out"));
      fs::create_directories(path("out"));
      write_file("out/notes.txt", "the builder's own");
      const ProgramResult r = run({"bitmaps", module, "-o", path("out"), "--overlay"});
      ASSERT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(read_whole(path("out/notes.txt")), "the builder's own") << "another file of the folder was touched";
      const json doc = json::parse(read_whole(path("out/bitmaps.json")), nullptr, false);
      ASSERT_FALSE(doc.is_discarded());
      const bench::ModuleFile file = bench::read_module_file(module);
      std::map<uint32_t, json> by_id;
      for (const json& b : doc["bitmaps"]) by_id[b["id"]] = b;
      for (const published::Bitmap& p : published::bitmaps_of(g.module)) {
        ASSERT_TRUE(by_id.count(p.id)) << p.id;
        const json& b = by_id[p.id];
        EXPECT_EQ(b["width"], p.width);
        EXPECT_EQ(b["height"], p.height);
        EXPECT_EQ(b["language"], g.resource_language);
        EXPECT_EQ(b["palette_size"], 256);
        EXPECT_EQ(b["named_by"].empty(), p.named_by.empty()) << p.id;
        // The PNG's pixels are the bitmap's colours, black exact.
        const bench::Picture png = bench::read_picture_file(path("out/" + b["file"].get<std::string>()));
        const bench::Picture own = bench::picture_of(bench::decode_dib(bitmap_of(file, p.id).data));
        EXPECT_TRUE(png.pixels == own.pixels) << b["file"];
        const bench::Picture overlay = bench::read_picture_file(path("out/" + b["overlay"].get<std::string>()));
        EXPECT_EQ(overlay.width, p.width * b["overlay_scale"].get<int>());
        EXPECT_GE(std::max(overlay.width, overlay.height), 512);
      }
      // Each point in the bitmap it is measured in: the pivots and dial points on the face,
      // the pivot pixel on the needle.
      std::set<std::string> face_points, needle_points;
      for (const json& p : by_id[0x1000]["points"])
        face_points.insert(p["meaning"].get<std::string>() + " " + std::to_string(p["x"].get<int>()) + "," +
                           std::to_string(p["y"].get<int>()));
      if (std::string(g.module) == "Dravel") {
        for (const char* p : {"pivot 150,150", "dial point for 0 41,178", "dial point for 10000 241,221"})
          EXPECT_TRUE(face_points.count(p)) << p;
        EXPECT_EQ(by_id[0x2000]["points"][0]["meaning"], "pivot pixel");
        EXPECT_EQ(by_id[0x2000]["points"][0]["x"], 6);
        EXPECT_EQ(by_id[0x2000]["points"][0]["y"], 12);
      }
      if (std::string(g.module) == "Kestrune") {
        for (const char* p : {"readout box 50,230", "turning point 203,250", "window 100,90"})
          EXPECT_TRUE(face_points.count(p)) << p;
        EXPECT_EQ(by_id[0x1000]["bench_hints"]["moving_image_window"]["width"], 200);
        EXPECT_EQ(by_id[0x2000]["placed"][0]["x"], 71);
      }
      if (std::string(g.module) == "Ombrisk") {
        EXPECT_TRUE(face_points.count("pivot 127,127"));
        EXPECT_EQ(by_id[0x3000]["placed"].size(), 2u) << "both icons stand on the face";
        // Its needle_point lies outside the needle as the module carries it: told, not relied on.
        for (const json& p : by_id[0x2000]["points"])
          if (p["field"] == "needle_point") {
            EXPECT_EQ(p["inside"], false);
            EXPECT_EQ(p["host_relies_on_it"], false);
          }
      }
    }
}

// info names the bitmap each point is measured in, in its text and its JSON document.
TEST_F(ReskinCommands, InfoNamesTheFrameOfEachPoint) {
  const ProgramResult text = run({"info", shipped("Kestrune")});
  ASSERT_EQ(text.exit_code, 0) << text.err;
  for (const char* said : {"position (0, 0) on the gauge's canvas", "position (71, 120) in bitmap 0x1000",
                           "turned about (203, 250) in bitmap 0x1000", "position (50, 230) in bitmap 0x1000"})
    EXPECT_NE(text.out.find(said), std::string::npos) << said << "\n" << text.out;
  const json doc = document(run({"info", shipped("Dravel"), "--json"}));
  ASSERT_FALSE(doc.is_discarded());
  EXPECT_EQ(doc["elements"][0]["measured_in"], json({{"position", "canvas"}}));
  EXPECT_EQ(doc["elements"][1]["measured_in"],
            json({{"dial_table", 4096}, {"needle_point", 8192}, {"position", 4096}, {"second_point", 8192}}));
}

TEST_F(ReskinCommands, BitmapsPutBackUneditedGiveTheVeryFile) {
  for (const published::Gauge& g : published::gauges)
    for (const std::string& module : {shipped(g.module), twin(g.module)}) {
      fs::remove_all(path("out"));
      ASSERT_EQ(run({"bitmaps", module, "-o", path("out")}).exit_code, 0);
      const ProgramResult r = run({"reskin", module, "--from", path("out"), "-o", path("same")});
      ASSERT_EQ(r.exit_code, 0) << r.err;
      EXPECT_TRUE(read_whole(path("same")) == read_whole(module)) << module;
    }
}

// Pictures of each kind a builder hands in, as the face of each module and twin: the pixels
// come out as drawn, transparent and black ones as the key colour and no other pixel so; the
// header fields are the replaced bitmap's; the rest of the module is the original's.
TEST_F(ReskinCommands, ReskinPutsAnyPictureInWithTheKeyColourExact) {
  struct Kind {
    const char* name;
    int colours;
    std::function<std::vector<uint8_t>(const bench::Picture&)> bytes;
    bool alpha;  // the file carries the transparent square
  };
  const std::vector<Kind> kinds = {
      {"png", 200, [](const bench::Picture& p) { return bench::picture_png(p); }, true},
      {"png of thousands of colours", 5000, [](const bench::Picture& p) { return bench::picture_png(p); }, true},
      {"bmp8", 200, [](const bench::Picture& p) { return bmp_file(p, 8); }, false},
      {"bmp24", 200, [](const bench::Picture& p) { return bmp_file(p, 24); }, false},
      {"bmp32", 200, [](const bench::Picture& p) { return bmp_file(p, 32); }, true},
  };
  for (const published::Gauge& g : published::gauges)
    for (const std::string& module : {shipped(g.module), twin(g.module)})
      for (const Kind& kind : kinds) {
        SCOPED_TRACE(module + " " + kind.name);
        const bench::ModuleFile original = bench::read_module_file(module);
        const bench::DibImage old_face = bench::decode_dib(bitmap_of(original, 0x1000).data);
        const bench::Picture picture = test_picture(old_face.width(), old_face.height(), kind.colours);
        const std::vector<uint8_t> bytes = kind.bytes(picture);
        module_file_test::write_bytes(path("face"), bytes);
        // The face and every copy of it (Ombrisk's icons show it again): a re-skin changes them alike.
        std::vector<std::string> args{"reskin", module, "--bitmap", "0x1000=" + path("face"), "-o", path("new")};
        for (uint32_t copy : bench::bitmap_copies(original, 0x1000))
          for (const std::string& arg :
               {std::string("--bitmap"), bench::bitmap_name(static_cast<int32_t>(copy)) + "=" + path("face")})
            args.push_back(arg);
        const ProgramResult r = run(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err.find("note:"), std::string::npos) << r.err;
        const bench::ModuleFile result = bench::read_module_file(path("new"));
        const bench::DibImage face = bench::decode_dib(bitmap_of(result, 0x1000).data);
        ASSERT_EQ(face.width(), picture.width);
        size_t far = 0, key_wrong = 0;
        for (int y = 0; y < picture.height; ++y)
          for (int x = 0; x < picture.width; ++x) {
            bench::Rgba want = picture.at(x, y);
            if (!kind.alpha) want.a = 255;  // an 8- or 24-bit BMP carries no alpha: the square is drawn
            const bool key = want.a < 128 || (want.r == 0 && want.g == 0 && want.b == 0);
            const bench::Rgb got = face.at(x, y);
            key_wrong += key != (got == bench::key_colour);
            const int tolerance = kind.colours > 255 ? 24 : 0;
            if (!key && (std::abs(got.r - want.r) > tolerance || std::abs(got.g - want.g) > tolerance ||
                         std::abs(got.b - want.b) > tolerance))
              ++far;
          }
        EXPECT_EQ(key_wrong, 0u) << "pixels whose transparency changed";
        EXPECT_EQ(far, 0u) << "pixels not drawn as the picture has them";
        for (size_t i = 0; i < 256; ++i) EXPECT_EQ(bitmap_of(result, 0x1000).data[40 + 4 * i + 3], 0) << "entry " << i;
        EXPECT_EQ(face.header.x_pixels_per_metre, old_face.header.x_pixels_per_metre);
        EXPECT_EQ(face.header.important_colours, old_face.header.important_colours);
        EXPECT_EQ(face.header.image_size == 0, old_face.header.image_size == 0);
        // Nothing else changed: the same sections, the other resources, the language.
        const auto checks = check(path("new"), module);
        for (const char* name : {"against.sections", "against.resources", "against.language", "against.version"})
          EXPECT_EQ(checks.at(name).first, "ok") << name << ": " << checks.at(name).second;
        for (const auto& [name, c] : checks) EXPECT_NE(c.first, "fail") << name << ": " << c.second;
      }
}

// The turbine-temperature face 0x1000 and 0x3000, its copy that the icons show over it: bitmaps
// says they are one picture, and a re-skin of the face alone is told by reskin and by check
// --against, since the gauge would go on showing the old face.
TEST_F(ReskinCommands, ACopyOfAReplacedPictureLeftAsItWasIsTold) {
  for (const std::string& module : {shipped("Ombrisk"), twin("Ombrisk")}) {
    SCOPED_TRACE(module);
    const ProgramResult exported = run({"bitmaps", module, "-o", path("art")});
    ASSERT_EQ(exported.exit_code, 0) << exported.err;
    EXPECT_NE(exported.out.find("0x1000  255x255  named by static  (the same picture as 0x3000: edit them alike)"),
              std::string::npos)
        << exported.out;
    const json doc = json::parse(read_whole(path("art") + "/bitmaps.json"));
    ASSERT_EQ(doc["bitmaps"][0]["name"], "0x1000");
    EXPECT_EQ(doc["bitmaps"][0].value("same_picture_as", json()), json::array({"0x3000"}));
    EXPECT_FALSE(doc["bitmaps"][1].contains("same_picture_as")) << doc["bitmaps"][1]["name"];

    const bench::ModuleFile original = bench::read_module_file(module);
    const bench::DibImage face = bench::decode_dib(bitmap_of(original, 0x1000).data);
    module_file_test::write_bytes(path("face.png"), bench::picture_png(test_picture(face.width(), face.height(), 50)));
    ProgramResult r = run({"reskin", module, "--bitmap", "0x1000=" + path("face.png"), "-o", path("face-only")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("note: 0x3000, named by \"static/icon[0]:lit\" and \"static/icon[0]:lit/icon[0]:unlit\", "
                         "held the same picture as 0x1000 and still holds the old one"),
              std::string::npos)
        << r.err;
    auto checks = check(path("face-only"), module);
    EXPECT_EQ(checks.at("against.resources").first, "warn") << checks.at("against.resources").second;
    EXPECT_NE(checks.at("against.resources")
                  .second.find("bitmap 0x3000, named by \"static/icon[0]:lit\", still "
                               "holds the picture it shared with 0x1000, which was replaced"),
              std::string::npos)
        << checks.at("against.resources").second;

    r = run({"reskin", module, "--bitmap", "0x1000=" + path("face.png"), "--bitmap", "0x3000=" + path("face.png"), "-o",
             path("both")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    checks = check(path("both"), module);
    EXPECT_EQ(checks.at("against.resources").first, "ok") << checks.at("against.resources").second;
  }
}

TEST_F(ReskinCommands, ReskinRefusesWhatCannotGoInWithOneLine) {
  const std::string dravel = shipped("Dravel");
  module_file_test::write_bytes(path("small.png"), bench::picture_png(test_picture(200, 200, 50)));
  module_file_test::write_bytes(path("face.png"), bench::picture_png(test_picture(302, 302, 50)));
  write_file("notes.png", "not a picture at all");
  fs::create_directories(path("empty"));
  const struct {
    std::vector<std::string> args;
    const char* mentions;
    int exit_code;
  } cases[] = {
      {{"reskin", dravel, "--bitmap", "0x1000=" + path("small.png"), "-o", path("new")},
       "is 200x200, the bitmap it replaces 302x302",
       1},
      {{"reskin", dravel, "--bitmap", "0x5000=" + path("face.png"), "-o", path("new")},
       "has no bitmap 0x5000 (it has 0x1000, 0x1030 and 0x2000)",
       1},
      {{"reskin", dravel, "--bitmap", "0x1000=" + path("face.png"), "-o", dravel}, "-o is an input", 2},
      {{"reskin", dravel, "--bitmap", "0x1000=" + path("face.png"), "-o", path("face.png")}, "-o is an input", 2},
      {{"reskin", dravel, "--bitmap", "face=" + path("face.png"), "-o", path("new")}, "is not ID=FILE", 2},
      {{"reskin", dravel, "--bitmap", "0x1000=" + path("face.png"), "--bitmap", "4096=" + path("face.png"), "-o",
        path("new")},
       "is given twice",
       2},
      {{"reskin", dravel, "-o", path("new")}, "nothing to put in", 2},
      {{"reskin", dravel, "--bitmap", "0x1000=" + path("notes.png"), "-o", path("new")}, "not a PNG or BMP file", 1},
      {{"reskin", dravel, "--from", path("empty"), "-o", path("new")},
       "holds no picture named as gauge-bench bitmaps names them",
       1},
      {{"reskin", dravel, "--bitmap", "0x1000=" + path("missing.png"), "-o", path("new")}, "missing.png", 1},
  };
  for (const auto& c : cases) expect_one_line_failure(c.args, c.args.back(), c.mentions, c.exit_code);
  // With --allow-resize the small face goes in, and check --against says what it breaks.
  const ProgramResult r =
      run({"reskin", dravel, "--bitmap", "0x1000=" + path("small.png"), "--allow-resize", "-o", path("new")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("resized from 302x302"), std::string::npos) << r.out;
}

// Each broken re-skin the builders made, and the check --against finding that tells it; a sound
// re-skin passes every one of them.
TEST_F(ReskinCommands, CheckAgainstTellsWhatEachReskinBroke) {
  using Resources = std::vector<bench::FileResource>;
  const auto face_of = [](Resources& r) -> bench::FileResource& {
    for (bench::FileResource& x : r)
      if (x.type == bench::resource_type_bitmap && x.id == 0x1000) return x;
    return r.front();
  };
  const auto picture_dib = [](int w, int h, const bench::DibImage& like) {
    return bench::convert_to_module_bitmap(test_picture(w, h, 100), like).dib;
  };
  const struct {
    const char* what;
    std::string module;
    std::function<void(Resources&, const bench::DibImage&)> change;
    std::function<void(std::vector<uint8_t>&)> patch;
    std::string check, result, message;
  } cases[] = {
      {"a sound re-skin",
       shipped("Dravel"),
       [&](Resources& r, const bench::DibImage& f) { face_of(r).data = picture_dib(302, 302, f); },
       {},
       "against.resources",
       "ok",
       "replaced with pictures of the same size and format: bitmap 0x1000 (302x302)"},
      {"a 200 x 200 face",
       shipped("Dravel"),
       [&](Resources& r, const bench::DibImage& f) { face_of(r).data = picture_dib(200, 200, f); },
       {},
       "against.resources",
       "fail",
       "bitmap 0x1000, named by \"static\", is 200x200, the original's 302x302; now outside it: \"static/needle[0]\" "
       "dial point for 5000 (246, 93)"},
      {"a bigger face, every point still inside",
       shipped("Dravel"),
       [&](Resources& r, const bench::DibImage& f) { face_of(r).data = picture_dib(400, 400, f); },
       {},
       "against.resources",
       "fail",
       "is 400x400, the original's 302x302; the points measured in it all still lie inside"},
      {"a face added under language 1031 beside 1033",
       shipped("Dravel"),
       [&](Resources& r, const bench::DibImage&) {
         bench::FileResource copy = face_of(r);
         copy.language = 1031;
         r.push_back(copy);
       },
       {},
       "resources.language",
       "fail",
       "bitmap 0x1000 under languages 1031 and 1033"},
      {"every resource moved to language 1031",
       shipped("Dravel"),
       [&](Resources& r, const bench::DibImage&) {
         for (bench::FileResource& x : r) x.language = 1031;
       },
       {},
       "against.language",
       "fail",
       "the resources are under language 1031, the original's under 1033"},
      {"an extra bitmap",
       shipped("Ombrisk"),
       [&](Resources& r, const bench::DibImage& f) {
         bench::FileResource extra = face_of(r);
         extra.id = 0x5000;
         extra.data = picture_dib(50, 50, f);
         r.push_back(extra);
       },
       {},
       "against.resources",
       "warn",
       "bitmap 0x5000 added, which no element names"},
      {"a changed version record",
       shipped("Kestrune"),
       [&](Resources& r, const bench::DibImage&) {
         for (bench::FileResource& x : r)
           if (x.type == bench::resource_type_version) {
             const size_t at = module_file_test::find_utf16(x.data, u"1.0.0");
             ASSERT_NE(at, std::string::npos);
             module_file_test::put16(x.data, at + 4, u'7');
           }
       },
       {},
       "against.version",
       "warn",
       "FileVersion \"1.0.0\", now \"1.7.0\""},
      {"a record changed beside the resources", shipped("Dravel"), [&](Resources&, const bench::DibImage&) {},
       [](std::vector<uint8_t>& b) {
         const bench::ModuleFile f = bench::parse_module_file(b, "x");
         for (const bench::FileSection& s : f.sections)
           if (s.name == ".data") b[s.file_offset + 8] ^= 1;
       },
       "against.sections", "fail", "changed: the bytes of section .data"},
      {"a twin's record changed beside the resources", twin("Dravel"), [&](Resources&, const bench::DibImage&) {},
       [](std::vector<uint8_t>& b) {
         const bench::ModuleFile f = bench::parse_module_file(b, "x");
         for (const bench::FileSection& s : f.sections)
           if (s.name == ".data") b[s.file_offset + 8] ^= 1;
       },
       "against.sections", "fail", "changed: the bytes of section .data"},
      {"a sound re-skin of a twin",
       twin("Kestrune"),
       [&](Resources& r, const bench::DibImage& f) { face_of(r).data = picture_dib(407, 461, f); },
       {},
       "against.sections",
       "ok",
       "sections are the original's byte for byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bench::ModuleFile original = bench::read_module_file(c.module);
    const bench::DibImage face = bench::decode_dib(bitmap_of(original, 0x1000).data);
    const std::string module = planted(
        c.module, fs::path(c.module).filename().string(), [&](Resources& r) { c.change(r, face); }, c.patch);
    const auto checks = check(module, c.module);
    ASSERT_TRUE(checks.count(c.check)) << c.check;
    EXPECT_EQ(checks.at(c.check).first, c.result) << checks.at(c.check).second;
    EXPECT_NE(checks.at(c.check).second.find(c.message), std::string::npos) << checks.at(c.check).second;
    // The case's check is the only one that fails: the points a resized face moves off it are
    // the resize's to tell, and resources.points is skipped naming against.resources.
    for (const auto& [name, found] : checks)
      if (name != c.check) {
        EXPECT_NE(found.first, "fail") << name << ": " << found.second;
      }
    if (c.message.find("now outside it") != std::string::npos) {
      EXPECT_EQ(checks.at("resources.points").first, "skipped") << checks.at("resources.points").second;
      EXPECT_NE(checks.at("resources.points").second.find("the original's 302x302) do so because it was resized"),
                std::string::npos)
          << checks.at("resources.points").second;
    }
  }
  // An original that is no module is the command's fault, told before any check.
  write_file("notes.dll", "MZ but nothing more");
  expect_one_line_failure({"check", shipped("Dravel"), "--no-contract", "--against", path("notes.dll")}, "--against",
                          "--against: ", 1);
}

}  // namespace
