// The Kestrune module file as built: its exports, its one import, its resources and version
// record, read from the file without running it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>

#include "bench/core/element_tree.h"
#include "bench/core/loaded_module.h"
#include "bench/core/module_file.h"
#include "module_file/module_file_test_support.h"
#include "support/test_paths.h"

namespace {

constexpr uint32_t german_germany = 1031;

// Windows matches library names without regard to case, so the import test compares in lower case.
// The lambda takes unsigned char because tolower is undefined for negative values other than EOF.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Every test gets the file parsed afresh; only the last one also loads the module.
class KestruneFile : public testing::Test {
 protected:
  void SetUp() override { file = bench::read_module_file(test_paths::module_path("Kestrune")); }
  bench::ModuleFile file;
};

TEST_F(KestruneFile, ExportsTheTwoRecordsAndNothingElse) {
  std::map<std::string, uint32_t> exports;
  for (const bench::FileExport& e : file.exports) exports[e.name] = e.ordinal;
  // The count comes from the parsed list, not the map, which would fold two exports of one name
  // into one. The lambda that lists the names runs only if the assertion fails.
  ASSERT_EQ(file.exports.size(), 2u) << "exports: " << [&] {
    std::string names;
    for (const auto& e : file.exports) names += e.name + " ";
    return names;
  }();
  ASSERT_TRUE(exports.count("ImportTable") && exports.count("Linkage"));
  // Ordinals are checked for the PE32 build alone; the two names are required of both formats.
  if (file.format == bench::ModuleFile::Format::pe32) {
    EXPECT_EQ(exports["ImportTable"], 1u) << "ordinal of ImportTable";
    EXPECT_EQ(exports["Linkage"], 2u) << "ordinal of Linkage";
  }
}

TEST_F(KestruneFile, ImportsOnlyWsprintfAFromUser32) {
  if (file.format != bench::ModuleFile::Format::pe32) GTEST_SKIP() << "a native module has no imports of the host's kind";
  ASSERT_EQ(file.imports.size(), 1u) << "the readouts' formatter should be the one import";
  EXPECT_EQ(lower(file.imports[0].library), "user32.dll");
  EXPECT_EQ(file.imports[0].function, "wsprintfA");
}

// What is expected of one bitmap's header. Files differ in whether the image size and the
// resolution are filled in, so both are recorded per bitmap.
struct BitmapSpec {
  uint32_t id;
  int32_t width, height;
  bool image_size_filled;  // the image-size field holds the pixel array's size; otherwise 0
  int32_t pixels_per_metre;
};

const BitmapSpec kestrune_bitmaps[] = {
    {4096, 407, 461, false, 23621},  {8192, 256, 256, false, 23621}, {8195, 256, 256, false, 23621},
    {12288, 256, 256, true, 0},      {12291, 245, 206, true, 0},    {16384, 651, 30, false, 23621},
    {16387, 200, 30, false, 23621},
};

using module_file_test::get16;
using module_file_test::get32;

TEST_F(KestruneFile, SevenBitmapsAndTheVersionRecordAllUnderGerman) {
  // The pairs are resource type and id: type 16 is a version record and type 2 a bitmap.
  std::set<std::pair<uint32_t, uint32_t>> expected = {{16, 1}};
  for (const BitmapSpec& b : kestrune_bitmaps) expected.insert({2, b.id});
  std::set<std::pair<uint32_t, uint32_t>> found;
  for (const bench::FileResource& r : file.resources) {
    EXPECT_TRUE(r.name.empty()) << "a named resource \"" << r.name << "\" of type " << r.type;
    EXPECT_EQ(r.language, german_germany) << "language of resource type " << r.type << " id " << r.id;
    // A set drops a repeated pair silently, so the insert's result is what reveals a duplicate.
    EXPECT_TRUE(found.insert({r.type, r.id}).second) << "resource type " << r.type << " id " << r.id << " twice";
  }
  EXPECT_EQ(found, expected) << "the module should carry the seven bitmaps and version record 1 and nothing else";
}

TEST_F(KestruneFile, BitmapsAreEightBitDibsOfTheirSizes) {
  for (const BitmapSpec& b : kestrune_bitmaps) {
    SCOPED_TRACE("bitmap " + std::to_string(b.id));
    const bench::FileResource* r = bench::find_resource(file, bench::resource_type_bitmap, b.id, german_germany);
    ASSERT_NE(r, nullptr);
    const std::vector<uint8_t>& d = r->data;
    // Rows of a DIB are padded to a multiple of four bytes: a width of 407 gives a stride of 408,
    // 245 gives 248, and 256 stays as it is.
    const size_t stride = (static_cast<size_t>(b.width) + 3) / 4 * 4;
    const size_t pixels = stride * static_cast<size_t>(b.height);
    // The header takes 40 bytes and the palette 256 entries of 4 bytes. For bitmap 4096 the pixels
    // are 408 * 461 = 188088 bytes and the whole resource 189152. The size must hold before the
    // header fields below are read from fixed offsets.
    ASSERT_EQ(d.size(), 40 + 1024 + pixels) << "header, palette and padded rows";
    EXPECT_EQ(get32(d, 0), 40u) << "header size";
    EXPECT_EQ(static_cast<int32_t>(get32(d, 4)), b.width) << "width";
    // The height field is signed, and a negative one would mean top-down rows, so it is compared
    // as a signed number.
    EXPECT_EQ(static_cast<int32_t>(get32(d, 8)), b.height) << "height (positive: bottom-up rows)";
    EXPECT_EQ(get16(d, 12), 1u) << "planes";
    EXPECT_EQ(get16(d, 14), 8u) << "bits per pixel";
    EXPECT_EQ(get32(d, 16), 0u) << "compression";
    // Where the field is filled it counts the padded rows: for bitmap 12291 that is 248 * 206 =
    // 51088. Uncompressed bitmaps may leave it 0.
    EXPECT_EQ(get32(d, 20), b.image_size_filled ? pixels : 0u) << "image size";
    EXPECT_EQ(static_cast<int32_t>(get32(d, 24)), b.pixels_per_metre) << "horizontal resolution";
    EXPECT_EQ(static_cast<int32_t>(get32(d, 28)), b.pixels_per_metre) << "vertical resolution";
    EXPECT_EQ(get32(d, 32), 256u) << "colours used";
    EXPECT_EQ(get32(d, 36), 256u) << "important colours";
  }
}

TEST_F(KestruneFile, EveryBitmapAnElementNamesIsInTheFile) {
  bench::LoadedModule module(test_paths::module_path("Kestrune"));
  // walk_element_tree with the file checks each bitmap_id against the file's bitmaps.
  const auto nodes = bench::walk_element_tree(module, module.linkage()->gauges[0], &file);
  EXPECT_EQ(nodes.size(), 5u);
}

}  // namespace
