// The reader against the three real modules as this target builds them (PE32 DLLs on win32, ELF
// shared objects natively, with the same resources either way), one table of what each carries:
// the two exported records, the imports, the bitmaps with their sizes and art files, the version
// record under the module's language, and the element tree checked against the file's bitmaps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "bench/file/element_tree.h"
#include "bench/host/host.h"
#include "bench/host/loaded_module.h"
#include "bench/file/module_file.h"
#include "tests/support/module_file_test_support.h"
#include "tests/support/test_paths.h"

namespace {

using bench::FileResource;
using bench::ModuleFile;
using module_file_test::get16;
using module_file_test::get32;

struct BitmapCase {
  uint32_t id;
  const char* art;  // the committed file under gauges/<module>/art/
  int32_t width, height;
  bool image_size_filled;  // the image-size field holds the pixel array's size; otherwise 0
  int32_t pixels_per_metre;
  uint32_t important_colours;
};

struct ElementSpec {
  const char* kind;
  int depth;
  int32_t bitmap_id;
};

struct ModuleCase {
  const char* name;
  const char* art_folder;
  uint32_t language;
  std::vector<std::string> pe_imports;  // "library!function", library in lower case
  std::vector<BitmapCase> bitmaps;
  std::vector<ElementSpec> elements;  // in the order of the walk
};

void PrintTo(const ModuleCase& module_case, std::ostream* out) { *out << module_case.name; }

const ModuleCase modules[] = {
    {"Dravel", "dravel", 1033, {},
     {{4096, "fuel_flow_dial.bmp", 302, 302, true, 0, 0},
      {4144, "fuel_quantity_dial.bmp", 152, 152, true, 0, 0},
      {8192, "fuel_flow_needle.bmp", 112, 25, true, 0, 0}},
     {{"static", 0, 0x1000}, {"needle", 1, 0x2000}}},
    {"Kestrune", "kestrune", 1031, {"user32.dll!wsprintfA"},
     {{4096, "display_bezel.bmp", 407, 461, false, 23621, 256},
      {8192, "pitch_ladder.bmp", 256, 256, false, 23621, 256},
      {8195, "aircraft_reference.bmp", 256, 256, false, 23621, 256},
      {12288, "bank_scale.bmp", 256, 256, true, 0, 256},
      {12291, "aircraft_symbol.bmp", 245, 206, true, 0, 256},
      {16384, "heading_tape.bmp", 651, 30, false, 23621, 256},
      {16387, "heading_lubber.bmp", 200, 30, false, 23621, 256}},
     {{"static", 0, 0x1000}, {"sprite", 1, 0x2000}, {"string", 1, -1}, {"string", 1, -1}, {"moving image", 1, 0x4000}}},
    {"Ombrisk", "ombrisk", 1033, {},
     {{4096, "itt_dial.bmp", 255, 255, true, 2834, 256},
      {8192, "itt_needle.bmp", 95, 11, true, 2834, 256},
      {12288, "itt_dial_copy.bmp", 255, 255, true, 2834, 256}},
     {{"static", 0, 0x1000}, {"icon", 1, 0x3000}, {"icon", 2, 0x3000}, {"needle", 3, 0x2000}, {"needle", 4, 0x2000}}},
};

const ModuleFile& module_file(const std::string& name) {
  static std::map<std::string, ModuleFile> files;
  auto it = files.find(name);
  if (it == files.end()) it = files.emplace(name, bench::read_module_file(test_paths::module_path(name))).first;
  return it->second;
}

[[maybe_unused]] const bench::FileSection* section_holding(const ModuleFile& file, uint32_t rva) {
  for (const auto& s : file.sections)
    if (rva >= s.rva && rva < s.rva + std::max(s.virtual_size, s.file_size)) return &s;
  return nullptr;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

class ModuleFiles : public testing::TestWithParam<ModuleCase> {
 protected:
  const ModuleCase& module_case = GetParam();
  const ModuleFile& file = module_file(module_case.name);
};

TEST_P(ModuleFiles, FormatExportsAndImports) {
  EXPECT_EQ(file.path, test_paths::module_path(module_case.name));
  std::map<std::string, uint32_t> exports;
  for (const auto& e : file.exports) EXPECT_TRUE(exports.emplace(e.name, e.ordinal).second) << "export listed twice: " << e.name;
  std::vector<std::string> imports;
  for (const auto& i : file.imports) imports.push_back(lower(i.library) + "!" + i.function);
#if defined(_WIN32)
  constexpr uint32_t image_file_executable = 0x0002, image_file_dll = 0x2000;
  constexpr uint32_t section_executes = 0x20000000, section_writable = 0x80000000;
  EXPECT_EQ(file.format, ModuleFile::Format::pe32);
  EXPECT_EQ(file.machine, 0x14Cu) << "i386";
  EXPECT_EQ(file.characteristics & (image_file_executable | image_file_dll), image_file_executable | image_file_dll);
  EXPECT_TRUE(file.has_base_relocations) << "the module must load at any base";
  EXPECT_NE(file.image_base, 0u);
  EXPECT_EQ((std::map<std::string, uint32_t>{{"ImportTable", 1}, {"Linkage", 2}}), exports);
  ASSERT_EQ(file.exports.size(), 2u);
  EXPECT_EQ(file.exports[0].name, "ImportTable") << "exports are listed by ordinal";
  for (const auto& e : file.exports) {
    const auto* section = section_holding(file, e.rva);
    ASSERT_NE(section, nullptr) << e.name << " at RVA " << e.rva << " lies in no section";
    EXPECT_TRUE(section->characteristics & section_writable) << e.name << " lies in " << section->name;
  }
  const auto* text = section_holding(file, file.entry_point_rva);
  ASSERT_NE(text, nullptr) << "entry point RVA " << file.entry_point_rva << " lies in no section";
  EXPECT_TRUE(text->characteristics & section_executes) << "entry point lies in " << text->name;
  EXPECT_EQ(imports, module_case.pe_imports);
#else
  EXPECT_EQ(file.format, ModuleFile::Format::elf64);
#if defined(__x86_64__)
  EXPECT_EQ(file.machine, 62u) << "x86-64";
#endif
  EXPECT_EQ((std::map<std::string, uint32_t>{{"ImportTable", 0}, {"Linkage", 0}}), exports);
  EXPECT_TRUE(imports.empty()) << "a native module has no imports of the host's kind";
  EXPECT_TRUE(std::any_of(file.sections.begin(), file.sections.end(), [](const auto& s) { return s.name == ".gauge_resources"; }));
#endif
}

TEST_P(ModuleFiles, ResourcesAreTheBitmapsAndTheVersionRecordUnderTheModulesLanguage) {
  std::set<std::tuple<uint32_t, uint32_t, uint32_t>> found, expected{{bench::resource_type_version, 1, module_case.language}};
  for (const BitmapCase& b : module_case.bitmaps) expected.emplace(bench::resource_type_bitmap, b.id, module_case.language);
  for (const FileResource& r : file.resources) {
    EXPECT_EQ(r.name, "") << "a named resource of type " << r.type;
    EXPECT_EQ(r.type_name, "") << "a resource of a named type";
    EXPECT_TRUE(found.emplace(r.type, r.id, r.language).second) << "resource listed twice: " << r.type << "/" << r.id;
  }
  EXPECT_EQ(found, expected);
}

// Each bitmap is the committed art file without its 14-byte file header: an 8-bit DIB with a
// full palette and rows padded to four bytes.
TEST_P(ModuleFiles, BitmapsAreTheArtFilesAsEightBitDibsOfTheirSizes) {
  for (const BitmapCase& b : module_case.bitmaps) {
    SCOPED_TRACE("bitmap " + std::to_string(b.id));
    const FileResource* bitmap = bench::find_resource(file, bench::resource_type_bitmap, b.id, module_case.language);
    ASSERT_NE(bitmap, nullptr);
    const std::vector<uint8_t>& d = bitmap->data;
    const size_t pixels = (static_cast<size_t>(b.width) + 3) / 4 * 4 * static_cast<size_t>(b.height);
    ASSERT_EQ(d.size(), 40 + 1024 + pixels) << "header, palette and padded rows";
    EXPECT_EQ(get32(d, 0), 40u) << "header size";
    EXPECT_EQ(static_cast<int32_t>(get32(d, 4)), b.width) << "width";
    EXPECT_EQ(static_cast<int32_t>(get32(d, 8)), b.height) << "height (positive: bottom-up rows)";
    EXPECT_EQ(get16(d, 12), 1u) << "planes";
    EXPECT_EQ(get16(d, 14), 8u) << "bits per pixel";
    EXPECT_EQ(get32(d, 16), 0u) << "compression";
    EXPECT_EQ(get32(d, 20), b.image_size_filled ? pixels : 0u) << "image size";
    EXPECT_EQ(static_cast<int32_t>(get32(d, 24)), b.pixels_per_metre) << "horizontal resolution";
    EXPECT_EQ(static_cast<int32_t>(get32(d, 28)), b.pixels_per_metre) << "vertical resolution";
    EXPECT_EQ(get32(d, 32), 256u) << "colours used";
    EXPECT_EQ(get32(d, 36), b.important_colours) << "important colours";
    const auto art = module_file_test::read_bytes(test_paths::source_dir() + "/gauges/" + module_case.art_folder + "/art/" + b.art);
    ASSERT_GT(art.size(), 14u) << b.art;
    EXPECT_TRUE(std::equal(d.begin(), d.end(), art.begin() + 14, art.end()))
        << "resource of " << d.size() << " bytes differs from " << b.art << " (" << art.size() - 14
        << " bytes after the file header)";
  }
}

TEST_P(ModuleFiles, FindResourceMatchesTypeIdAndLanguage) {
  const FileResource* version = bench::find_resource(file, bench::resource_type_version, 1);
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->language, module_case.language);
  EXPECT_EQ(bench::find_resource(file, bench::resource_type_version, 1, module_case.language), version);
  EXPECT_EQ(bench::find_resource(file, bench::resource_type_version, 1, module_case.language ^ 0x0E), nullptr) << "another language";
  EXPECT_EQ(bench::find_resource(file, bench::resource_type_bitmap, 1), nullptr);
  EXPECT_EQ(bench::find_resource(file, bench::resource_type_version, module_case.bitmaps[0].id), nullptr);
}

// The bench's own check of the tree against the file: every bitmap an element names is carried,
// and each element names the bitmap meant for it (Ombrisk's icons the copy 12288, never 4096).
TEST_P(ModuleFiles, ElementTreeNamesTheBitmapsTheFileCarries) {
  bench::LoadedModule module(test_paths::module_path(module_case.name));
  bench::Host host(module);
  const std::vector<bench::ElementNode> nodes = bench::walk_element_tree(module, host.gauge(), &file);
  ASSERT_EQ(nodes.size(), module_case.elements.size());
  for (size_t i = 0; i < nodes.size(); ++i) {
    SCOPED_TRACE(nodes[i].path);
    EXPECT_STREQ(bench::element_kind_name(nodes[i].element->kind), module_case.elements[i].kind);
    EXPECT_EQ(nodes[i].depth, module_case.elements[i].depth);
    EXPECT_EQ(nodes[i].element->bitmap_id, module_case.elements[i].bitmap_id);
  }
}

INSTANTIATE_TEST_SUITE_P(Modules, ModuleFiles, testing::ValuesIn(modules),
                         [](const testing::TestParamInfo<ModuleCase>& info) { return std::string(info.param.name); });

TEST(OmbriskModuleFile, TheIconFaceIsAByteForByteCopyOfTheDial) {
  const ModuleFile& file = module_file("Ombrisk");
  const FileResource* dial = bench::find_resource(file, bench::resource_type_bitmap, 4096, 1033);
  const FileResource* copy = bench::find_resource(file, bench::resource_type_bitmap, 12288, 1033);
  ASSERT_TRUE(dial && copy);
  EXPECT_EQ(dial->data, copy->data) << "bitmap 12288 must be a copy of 4096, palette included";
}

}  // namespace
