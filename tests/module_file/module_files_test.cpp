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
#include "bench/file/module_file.h"
#include "bench/host/host.h"
#include "bench/host/loaded_module.h"

#include "tests/support/module_file_test_support.h"
#include "tests/support/published_bitmaps.h"
#include "tests/support/published_gauges.h"
#include "tests/support/test_paths.h"

namespace {

using bench::FileResource;
using bench::ModuleFile;

// Each row of the table gives a name and the expected imports; the default initializers look up
// the published gauge and bitmaps by that name. Members are initialized in declaration order, so
// `name` must stay above the two that read it.
struct ModuleCase {
  const char* name;
  std::vector<std::string> pe_imports;  // "library!function", library in lower case
  const published::Gauge& gauge = published::gauge(name);
  std::vector<published::Bitmap> bitmaps = published::bitmaps_of(name);
};

// GoogleTest finds this by argument-dependent lookup and prints the module's name as the
// parameter, instead of a dump of the struct's bytes.
void PrintTo(const ModuleCase& module_case, std::ostream* out) { *out << module_case.name; }

// An empty import list is an expectation too: on win32 Dravel and Ombrisk must import nothing. The
// native build doesn't consult these lists.
const ModuleCase modules[] = {
    {"Dravel", {}},
    {"Kestrune", {"user32.dll!wsprintfA"}},
    {"Ombrisk", {}},
};

// Each module is parsed on first request and kept for the life of the process, so later tests
// share one result. References handed out stay valid as other modules are added, because a
// std::map never moves its nodes. If the read throws, nothing is stored and the next call tries
// again.
const ModuleFile& module_file(const std::string& name) {
  static std::map<std::string, ModuleFile> files;
  auto it = files.find(name);
  if (it == files.end()) it = files.emplace(name, bench::read_module_file(test_paths::module_path(name))).first;
  return it->second;
}

// Returns the first section whose half-open range holds `rva`, or null. Either size may be the
// larger: the file size is rounded up for alignment, the virtual size also counts zero-filled
// data. A section at 0x1000 with virtual size 0x1234 and file size 0x1400 covers 0x1000 to 0x23FF.
// Only the win32 branch calls it, hence maybe_unused.
[[maybe_unused]] const bench::FileSection* section_holding(const ModuleFile& file, uint32_t rva) {
  for (const auto& s : file.sections)
    if (rva >= s.rva && rva < s.rva + std::max(s.virtual_size, s.file_size)) return &s;
  return nullptr;
}

std::string lower(std::string text) {
  // The parameter is unsigned char because std::tolower is undefined for negative values, which a
  // plain char above 0x7F can be.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

class ModuleFiles : public testing::TestWithParam<ModuleCase> {
 protected:
  // Must be declared before `file`, whose initializer reads the name from it.
  const ModuleCase& module_case = GetParam();
  const ModuleFile& file = module_file(module_case.name);
};

TEST_P(ModuleFiles, FormatExportsAndImports) {
  EXPECT_EQ(file.path, test_paths::module_path(module_case.name));
  // Keyed by name, so the comparisons below don't depend on export order; a repeated name makes
  // emplace report false instead of vanishing silently.
  std::map<std::string, uint32_t> exports;
  for (const auto& e : file.exports)
    EXPECT_TRUE(exports.emplace(e.name, e.ordinal).second) << "export listed twice: " << e.name;
  std::vector<std::string> imports;
  // Only the library is lowered, as Windows ignores case in DLL names but not in function names.
  for (const auto& i : file.imports) imports.push_back(lower(i.library) + "!" + i.function);
#if defined(_WIN32)
  constexpr uint32_t image_file_executable = 0x0002, image_file_dll = 0x2000;
  constexpr uint32_t section_executes = 0x20000000, section_writable = 0x80000000;
  EXPECT_EQ(file.format, ModuleFile::Format::pe32);
  EXPECT_EQ(file.machine, 0x14Cu) << "i386";
  // Masking leaves other flags free: 0x2102 & 0x2002 is 0x2002 and passes, while a file lacking
  // either bit fails.
  EXPECT_EQ(file.characteristics & (image_file_executable | image_file_dll), image_file_executable | image_file_dll);
  EXPECT_TRUE(file.has_base_relocations) << "the module must load at any base";
  EXPECT_NE(file.image_base, 0u);
  EXPECT_EQ((std::map<std::string, uint32_t>{{"ImportTable", 1}, {"Linkage", 2}}), exports);
  // Stops the test here if the count is wrong, since the next line indexes the vector.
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
  // Compared as vectors, so order and repeats count as well as the names.
  EXPECT_EQ(imports, module_case.pe_imports);
#else
  EXPECT_EQ(file.format, ModuleFile::Format::elf64);
#if defined(__x86_64__)
  EXPECT_EQ(file.machine, 62u) << "x86-64";
#endif
  // ELF symbols have no ordinals, so both records are expected with 0.
  EXPECT_EQ((std::map<std::string, uint32_t>{{"ImportTable", 0}, {"Linkage", 0}}), exports);
  EXPECT_TRUE(imports.empty()) << "a native module has no imports of the host's kind";
  EXPECT_TRUE(std::any_of(file.sections.begin(), file.sections.end(),
                          [](const auto& s) { return s.name == ".gauge_resources"; }));
#endif
}

TEST_P(ModuleFiles, ResourcesAreTheBitmapsAndTheVersionRecordUnderTheModulesLanguage) {
  // Comparing whole sets of (type, id, language) catches a missing resource as well as an extra
  // one.
  std::set<std::tuple<uint32_t, uint32_t, uint32_t>> found,
      expected{{bench::resource_type_version, 1, module_case.gauge.resource_language}};
  for (const published::Bitmap& b : module_case.bitmaps)
    expected.emplace(bench::resource_type_bitmap, b.id, module_case.gauge.resource_language);
  for (const FileResource& r : file.resources) {
    // The tuples hold only numbers, so a named resource or type has to be ruled out separately.
    EXPECT_EQ(r.name, "") << "a named resource of type " << r.type;
    EXPECT_EQ(r.type_name, "") << "a resource of a named type";
    EXPECT_TRUE(found.emplace(r.type, r.id, r.language).second) << "resource listed twice: " << r.type << "/" << r.id;
  }
  EXPECT_EQ(found, expected);
}

// Each bitmap is the committed art file without its 14-byte file header, whose fields
// tests/art/art_headers_test.cpp checks against the same table: an 8-bit DIB with a full palette
// and rows padded to four bytes.
TEST_P(ModuleFiles, BitmapsAreTheArtFilesAsEightBitDibsOfTheirSizes) {
  for (const published::Bitmap& b : module_case.bitmaps) {
    SCOPED_TRACE("bitmap " + std::to_string(b.id));
    const FileResource* bitmap =
        bench::find_resource(file, bench::resource_type_bitmap, b.id, module_case.gauge.resource_language);
    ASSERT_NE(bitmap, nullptr);
    const std::vector<uint8_t>& d = bitmap->data;
    const size_t pixels = published::pixel_array_size(b);
    // 40 bytes of BITMAPINFOHEADER, then 256 palette entries of 4 bytes, which make 1024.
    ASSERT_EQ(d.size(), 40 + 1024 + pixels) << "header, palette and padded rows";
    const auto art = module_file_test::read_bytes(test_paths::source_dir() + "/" + published::art_file(b));
    // Guards the `art.begin() + 14` below against a short file.
    ASSERT_GT(art.size(), 14u) << b.art;
    // The form of std::equal with both ends given also compares lengths, so art of another size
    // fails without being read past its end.
    EXPECT_TRUE(std::equal(d.begin(), d.end(), art.begin() + 14, art.end()))
        << "resource of " << d.size() << " bytes differs from " << b.art << " (" << art.size() - 14
        << " bytes after the file header)";
  }
}

TEST_P(ModuleFiles, FindResourceMatchesTypeIdAndLanguage) {
  const FileResource* version = bench::find_resource(file, bench::resource_type_version, 1);
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->language, module_case.gauge.resource_language);
  // Compares pointers: naming the language must lead to the very same entry.
  EXPECT_EQ(bench::find_resource(file, bench::resource_type_version, 1, module_case.gauge.resource_language), version);
  // The XOR always yields a different language: 1033 (0x409) becomes 1031 (0x407).
  EXPECT_EQ(bench::find_resource(file, bench::resource_type_version, 1, module_case.gauge.resource_language ^ 0x0E),
            nullptr)
      << "another language";
  // Here and in the next check the type and the id both occur in the file, but not together, so a
  // lookup that ignored either would return something.
  EXPECT_EQ(bench::find_resource(file, bench::resource_type_bitmap, 1), nullptr);
  EXPECT_EQ(bench::find_resource(file, bench::resource_type_version, module_case.bitmaps[0].id), nullptr);
}

// The bench's own check of the tree against the file: every bitmap an element names is carried,
// and each element names the bitmap its table says it shows (Ombrisk's icons the copy 12288,
// never 4096); the bitmaps that no element names are named by none.
TEST_P(ModuleFiles, ElementTreeNamesTheBitmapsTheFileCarries) {
  bench::LoadedModule module(test_paths::module_path(module_case.name));
  // The host is built on the module, so it is declared second and destroyed first.
  bench::Host host(module);
  const std::vector<bench::ElementNode> nodes = bench::walk_element_tree(module, host.gauge(), &file);
  // Nodes and published elements are paired by index below, so the counts must agree and the walk
  // must follow the table's order.
  ASSERT_EQ(nodes.size(), module_case.gauge.elements.size());
  std::set<uint32_t> named;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const std::string element = module_case.gauge.elements[i].name;
    SCOPED_TRACE(element + " (" + nodes[i].path + ")");
    int32_t expected = -1;  // a string element names no bitmap
    for (const published::Bitmap& b : module_case.bitmaps)
      if (std::find(b.named_by.begin(), b.named_by.end(), element) != b.named_by.end())
        expected = static_cast<int32_t>(b.id);
    EXPECT_EQ(nodes[i].element->bitmap_id, expected);
    // Skips -1, which the cast would turn into 4294967295.
    if (nodes[i].element->bitmap_id >= 0) named.insert(static_cast<uint32_t>(nodes[i].element->bitmap_id));
  }
  // Compares two truths, so it fails both when a listed bitmap goes unnamed and when an unlisted
  // one is named.
  for (const published::Bitmap& b : module_case.bitmaps)
    EXPECT_EQ(named.count(b.id) == 1, !b.named_by.empty()) << "bitmap " << b.id;
}

// The module's name replaces the numeric index in test names, giving
// Modules/ModuleFiles.FormatExportsAndImports/Dravel.
INSTANTIATE_TEST_SUITE_P(Modules, ModuleFiles, testing::ValuesIn(modules),
                         [](const testing::TestParamInfo<ModuleCase>& info) { return std::string(info.param.name); });

TEST(OmbriskModuleFile, TheIconFaceIsAByteForByteCopyOfTheDial) {
  const ModuleFile& file = module_file("Ombrisk");
  const FileResource* dial = bench::find_resource(file, bench::resource_type_bitmap, 4096, 1033);
  const FileResource* copy = bench::find_resource(file, bench::resource_type_bitmap, 12288, 1033);
  // Both lookups return null when nothing matches, so this must precede the dereferences.
  ASSERT_TRUE(dial && copy);
  EXPECT_EQ(dial->data, copy->data) << "bitmap 12288 must be a copy of 4096, palette included";
}

}  // namespace
