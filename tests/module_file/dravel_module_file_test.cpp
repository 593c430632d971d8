// The reader against the real Dravel module as this target builds it: a PE32 DLL on win32,
// an ELF shared object natively, with the same resources either way.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "bench/core/module_file.h"
#include "module_file_test_support.h"
#include "support/test_paths.h"

namespace {

using bench::FileResource;
using bench::ModuleFile;
using module_file_test::get16;
using module_file_test::get32;

// The file is read on the first call and shared by the tests after that. Pointers to its resources
// stay valid between calls, which the pointer comparisons in the find_resource test rely on.
const ModuleFile& dravel() {
  static const ModuleFile file = bench::read_module_file(test_paths::module_path("Dravel"));
  return file;
}

// Uses the larger of the two sizes, so an address in a zero-filled tail or in file padding still
// counts as inside. The end is exclusive, and null means no section matched. Only the win32 checks
// call it, hence maybe_unused.
[[maybe_unused]] const bench::FileSection* section_holding(const ModuleFile& file, uint32_t rva) {
  for (const auto& s : file.sections) {
    if (rva >= s.rva && rva < s.rva + std::max(s.virtual_size, s.file_size)) return &s;
  }
  return nullptr;
}

TEST(DravelModuleFile, FormatExportsAndImports) {
  const ModuleFile& file = dravel();
  EXPECT_EQ(file.path, test_paths::module_path("Dravel"));
  std::map<std::string, uint32_t> exports;
  for (const auto& e : file.exports) {
    // emplace leaves an existing name alone and returns false, so a duplicate export fails here
    // instead of vanishing into the map.
    EXPECT_TRUE(exports.emplace(e.name, e.ordinal).second) << "export listed twice: " << e.name;
  }
#if defined(_WIN32)
  constexpr uint32_t image_file_executable = 0x0002, image_file_dll = 0x2000;
  constexpr uint32_t section_executes = 0x20000000, section_writable = 0x80000000;
  EXPECT_EQ(file.format, ModuleFile::Format::pe32);
  EXPECT_EQ(file.machine, 0x14Cu);
  // Both bits must be set, so the masked value has to be 0x2002; other characteristics are
  // ignored.
  EXPECT_EQ(file.characteristics & (image_file_executable | image_file_dll),
            image_file_executable | image_file_dll);
  EXPECT_TRUE(file.has_base_relocations);
  EXPECT_NE(file.image_base, 0u);
  EXPECT_EQ((std::map<std::string, uint32_t>{{"ImportTable", 1}, {"Linkage", 2}}), exports);
  ASSERT_EQ(file.exports.size(), 2u);
  // The map above sorts by name and would hide the file's own order, so the order by ordinal is
  // checked on the list itself.
  EXPECT_EQ(file.exports[0].name, "ImportTable") << "exports are listed by ordinal";
  for (const auto& e : file.exports) {
    // Both exports are records that the host writes to, so a read-only section would be wrong for
    // them.
    const auto* section = section_holding(file, e.rva);
    ASSERT_NE(section, nullptr) << e.name << " at RVA " << e.rva << " lies in no section";
    EXPECT_TRUE(section->characteristics & section_writable) << e.name << " lies in " << section->name;
  }
  const auto* text = section_holding(file, file.entry_point_rva);
  ASSERT_NE(text, nullptr) << "entry point RVA " << file.entry_point_rva << " lies in no section";
  EXPECT_TRUE(text->characteristics & section_executes) << "entry point lies in " << text->name;
  // The streamed text is evaluated only when the check fails, which is when imports[0] exists.
  EXPECT_TRUE(file.imports.empty()) << "first import: " << file.imports[0].library << "!"
                                    << file.imports[0].function;
#else
  EXPECT_EQ(file.format, ModuleFile::Format::elf64);
#if defined(__x86_64__)
  EXPECT_EQ(file.machine, 62u) << "x86-64";
#endif
  // ELF symbols have no export ordinals, so the reader gives 0 for both.
  EXPECT_EQ((std::map<std::string, uint32_t>{{"ImportTable", 0}, {"Linkage", 0}}), exports);
  EXPECT_TRUE(std::any_of(file.sections.begin(), file.sections.end(),
                          [](const auto& s) { return s.name == ".gauge_resources"; }));
#endif
}

TEST(DravelModuleFile, ResourcesAreTheThreeBitmapsAndTheVersionRecord) {
  // Keyed by type, id and language together, as the same id may appear under two types. Comparing
  // whole sets catches a missing resource as well as an extra one.
  std::set<std::tuple<uint32_t, uint32_t, uint32_t>> found;
  for (const FileResource& r : dravel().resources) {
    EXPECT_EQ(r.name, "");
    EXPECT_EQ(r.type_name, "");
    EXPECT_TRUE(found.emplace(r.type, r.id, r.language).second)
        << "resource listed twice: " << r.type << "/" << r.id;
  }
  const std::set<std::tuple<uint32_t, uint32_t, uint32_t>> expected{{bench::resource_type_bitmap, 4096, 1033},
                                                                    {bench::resource_type_bitmap, 4144, 1033},
                                                                    {bench::resource_type_bitmap, 8192, 1033},
                                                                    {bench::resource_type_version, 1, 1033}};
  EXPECT_EQ(found, expected);
}

// Each bitmap is the committed art file without its 14-byte file header, sized as an 8-bit
// DIB with a full palette and rows padded to four bytes.
TEST(DravelModuleFile, BitmapsAreTheArtFilesAsDibs) {
  const std::map<uint32_t, std::string> art{
      {4096, "fuel_flow_dial.bmp"}, {4144, "fuel_quantity_dial.bmp"}, {8192, "fuel_flow_needle.bmp"}};
  for (const auto& [id, file_name] : art) {
    SCOPED_TRACE("bitmap " + std::to_string(id));
    const FileResource* bitmap = bench::find_resource(dravel(), bench::resource_type_bitmap, id, 1033);
    ASSERT_NE(bitmap, nullptr);
    // The header fields read below lie within these 40 bytes, so a shorter resource must stop
    // here.
    ASSERT_GE(bitmap->data.size(), 40u);
    const auto& d = bitmap->data;
    const uint32_t width = get32(d, 4), height = get32(d, 8);
    EXPECT_EQ(get32(d, 0), 40u) << "header size";
    EXPECT_EQ(get16(d, 14), 8u) << "bits per pixel";
    // 40 bytes of header, 256 palette entries of 4 bytes, then the rows. A width of 101 would give
    // rows of 104 bytes, and a width of 104 stays 104.
    EXPECT_EQ(d.size(), 40u + 1024u + (width + 3) / 4 * 4 * height) << width << " x " << height;
    const auto art_file =
        module_file_test::read_bytes(test_paths::source_dir() + "/gauges/dravel/art/" + file_name);
    // Guards the step of 14 bytes past the start of the art file below.
    ASSERT_GT(art_file.size(), 14u);
    // With both ends given, std::equal also compares the lengths, so trailing bytes on either side
    // fail.
    EXPECT_TRUE(std::equal(d.begin(), d.end(), art_file.begin() + 14, art_file.end()))
        << "resource of " << d.size() << " bytes differs from " << file_name << " (" << art_file.size() - 14
        << " bytes after the file header)";
  }
}

TEST(DravelModuleFile, FindResourceMatchesTypeIdAndLanguage) {
  const ModuleFile& file = dravel();
  // With no language given, the lookup matches on type and id alone; the language is then read
  // from the result.
  const FileResource* version = bench::find_resource(file, bench::resource_type_version, 1);
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->language, 1033u);
  // Naming the language must lead to the same entry, not just an equal one, so the pointers are
  // compared.
  EXPECT_EQ(bench::find_resource(file, bench::resource_type_version, 1, 1033), version);
  EXPECT_EQ(bench::find_resource(file, bench::resource_type_version, 1, 1031), nullptr);
  // Id 1 exists only as a version record and 4096 only as a bitmap. These two lookups fail if the
  // type is ignored.
  EXPECT_EQ(bench::find_resource(file, bench::resource_type_bitmap, 1), nullptr);
  EXPECT_EQ(bench::find_resource(file, bench::resource_type_version, 4096), nullptr);
}

}  // namespace
