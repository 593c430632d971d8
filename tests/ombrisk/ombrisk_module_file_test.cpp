// The Ombrisk module file as this target builds it (Ombrisk.gau on win32, Ombrisk.so natively),
// read without running it: its exports and imports, its resources and version record, and the
// element tree checked against the bitmaps the file carries.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

#include "bench/core/element_tree.h"
#include "bench/core/host.h"
#include "bench/core/module_file.h"
#include "module_file/module_file_test_support.h"
#include "support/test_paths.h"

namespace {

using bench::FileResource;
using bench::ModuleFile;
using module_file_test::get32;
using module_file_test::read_bytes;

// The file is read on the first call and then shared by the tests, which get it as const so that
// none can change what another sees. If the read throws, the static stays uninitialised and the
// next call tries again.
const ModuleFile& ombrisk() {
  static const ModuleFile file = bench::read_module_file(test_paths::module_path("Ombrisk"));
  return file;
}

TEST(OmbriskModuleFile, ExportsTheTwoRecordsAndImportsNothing) {
  const ModuleFile& file = ombrisk();
  std::map<std::string, uint32_t> exports;
  // A map would silently drop a repeated name, so the bool from emplace is checked to make a
  // duplicate export visible.
  for (const auto& e : file.exports) EXPECT_TRUE(exports.emplace(e.name, e.ordinal).second) << "listed twice: " << e.name;
#if defined(_WIN32)
  EXPECT_EQ(file.format, ModuleFile::Format::pe32);
  EXPECT_EQ(file.machine, 0x14Cu) << "i386";
  // The ordinals are part of the comparison here: ImportTable must be 1 and Linkage 2, and an
  // additional export fails as surely as an absent one.
  EXPECT_EQ((std::map<std::string, uint32_t>{{"ImportTable", 1}, {"Linkage", 2}}), exports);
  EXPECT_TRUE(file.imports.empty()) << "first import: " << file.imports[0].library << "!" << file.imports[0].function;
  EXPECT_TRUE(file.has_base_relocations) << "the module must load at any base";
#else
  EXPECT_EQ(file.format, ModuleFile::Format::elf64);
  // ELF symbols have no export ordinals, so both entries are expected with 0.
  EXPECT_EQ((std::map<std::string, uint32_t>{{"ImportTable", 0}, {"Linkage", 0}}), exports);
#endif
}

TEST(OmbriskModuleFile, ResourcesAreThreeBitmapsAndTheVersionRecordUnder1033) {
  // Keyed by type, id and language, so the order of resources in the file does not matter.
  // Comparing whole sets catches both absent and surplus entries, and the emplace check catches
  // repeats that the set would hide.
  std::set<std::tuple<uint32_t, uint32_t, uint32_t>> found;
  for (const FileResource& r : ombrisk().resources) {
    EXPECT_EQ(r.name, "") << "a named resource";
    EXPECT_EQ(r.type_name, "") << "a resource of a named type";
    EXPECT_TRUE(found.emplace(r.type, r.id, r.language).second) << "listed twice: " << r.type << "/" << r.id;
  }
  const std::set<std::tuple<uint32_t, uint32_t, uint32_t>> expected{
      {bench::resource_type_bitmap, 4096, 1033},
      {bench::resource_type_bitmap, 8192, 1033},
      {bench::resource_type_bitmap, 12288, 1033},
      {bench::resource_type_version, 1, 1033}};
  EXPECT_EQ(found, expected);
}

// A bitmap resource is a .bmp file without its 14-byte file header, so its data begins with the
// 40-byte info header. The test checks the header fields first, then compares everything with the
// art file, and finally compares the two dial bitmaps with each other.
TEST(OmbriskModuleFile, BitmapsAreTheArtFilesAndTheIconFaceCopiesTheDial) {
  struct Art {
    uint32_t id;
    const char* file_name;
    uint32_t width, height;
  };
  const Art art[] = {{4096, "itt_dial.bmp", 255, 255}, {8192, "itt_needle.bmp", 95, 11},
                     {12288, "itt_dial_copy.bmp", 255, 255}};
  for (const Art& a : art) {
    SCOPED_TRACE("bitmap " + std::to_string(a.id));
    const FileResource* bitmap = bench::find_resource(ombrisk(), bench::resource_type_bitmap, a.id, 1033);
    ASSERT_NE(bitmap, nullptr);
    const auto& d = bitmap->data;
    // The last header field read below starts at offset 36 and ends at 40, so shorter data must
    // stop the test before those reads.
    ASSERT_GE(d.size(), 40u);
    EXPECT_EQ(get32(d, 4), a.width) << "width";
    EXPECT_EQ(get32(d, 8), a.height) << "height, positive: rows bottom-up";
    // Two 16-bit fields share this word: planes in the low half and bits per pixel in the high
    // half, giving 0x00080001.
    EXPECT_EQ(get32(d, 12), 1u | 8u << 16) << "planes 1, 8 bits per pixel";
    EXPECT_EQ(get32(d, 16), 0u) << "uncompressed";
    // Each row is padded to a multiple of four bytes. A width of 255 gives 256 bytes a row and 256
    // * 255 = 65280 in all; the needle's 95 gives 96 * 11 = 1056.
    const uint32_t pixels = (a.width + 3) / 4 * 4 * a.height;
    // The 1024 bytes are a palette of 256 four-byte colours. A dial is therefore 40 + 1024 + 65280
    // = 66344 bytes and the needle 2120.
    EXPECT_EQ(d.size(), 40u + 1024u + pixels);
    EXPECT_EQ(get32(d, 20), pixels) << "image size";
    EXPECT_EQ(get32(d, 24), 2834u) << "horizontal resolution";
    EXPECT_EQ(get32(d, 28), 2834u) << "vertical resolution";
    EXPECT_EQ(get32(d, 32), 256u) << "colours used";
    EXPECT_EQ(get32(d, 36), 256u) << "important colours";
    const auto file = read_bytes(test_paths::source_dir() + "/gauges/ombrisk/art/" + a.file_name);
    // Without this guard, begin() + 14 below could lie past the end of a short or empty file.
    ASSERT_GT(file.size(), 14u) << a.file_name;
    // The form of std::equal with both end iterators also fails when the lengths differ, so
    // trailing bytes in the art file are caught.
    EXPECT_TRUE(std::equal(d.begin(), d.end(), file.begin() + 14, file.end()))
        << "the resource differs from " << a.file_name << " after its file header";
  }
  const FileResource* dial = bench::find_resource(ombrisk(), bench::resource_type_bitmap, 4096, 1033);
  const FileResource* copy = bench::find_resource(ombrisk(), bench::resource_type_bitmap, 12288, 1033);
  // Both pointers are dereferenced next, so a null from either lookup has to end the test.
  ASSERT_TRUE(dial && copy);
  EXPECT_EQ(dial->data, copy->data) << "bitmap 12288 must be a byte-for-byte copy of 4096, palette included";
}

// The bench's own check of the tree against the file: every bitmap named is carried, and each
// element names the bitmap meant for it (the icons the copy 12288, never the face 4096).
TEST(OmbriskModuleFile, ElementTreeNamesTheBitmapsTheFileCarries) {
  bench::LoadedModule module(test_paths::module_path("Ombrisk"));
  bench::Host host(module);
  const std::vector<bench::ElementNode> nodes = bench::walk_element_tree(module, host.gauge(), &ombrisk());
  struct Expected {
    std::string path;
    int32_t bitmap_id;
  };
  // The ids are the resource ids in hex: 0x1000 is 4096, 0x2000 is 8192 and 0x3000 is 12288. Rows
  // follow the walk from the root down.
  const Expected expected[] = {
      {"static", 0x1000},
      {"static/icon", 0x3000},
      {"static/icon/icon", 0x3000},
      {"static/icon/icon/needle", 0x2000},
      {"static/icon/icon/needle/needle", 0x2000},
  };
  // The loop runs over nodes but also indexes expected, so a longer walk would read past the table
  // if this did not stop the test.
  ASSERT_EQ(nodes.size(), std::size(expected));
  for (size_t i = 0; i < nodes.size(); ++i) {
    EXPECT_EQ(nodes[i].path, expected[i].path);
    // Depth equals the index because every element has at most one child; a sibling would repeat a
    // depth and break the match.
    EXPECT_EQ(nodes[i].depth, static_cast<int>(i)) << nodes[i].path;
    EXPECT_EQ(nodes[i].element->bitmap_id, expected[i].bitmap_id) << nodes[i].path;
  }
}

}  // namespace
