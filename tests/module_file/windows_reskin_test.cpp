// Each shipped module re-skinned as panel builders do it, through the Windows resource-update
// API (reskin_cases.h): after every edit the file still reads as the same module, with the same
// code, records, exports, version record and other bitmaps, and the Windows loader runs it at a
// base other than its own. gauge-bench's picture of the edited files is tested natively
// (reskin_render_test.cpp).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/file/module_file.h"
#include "bench/file/module_image.h"
#include "bench/host/gauge_session.h"
#include "bench/host/loaded_module.h"

#include "tests/module_file/reskin_cases.h"
#include "tests/module_file/resource_update.h"
#include "tests/module_file/windows_resources.h"
#include "tests/support/module_file_test_support.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;
using module_file_test::get32;

const bench::FileSection* section_named(const bench::ModuleFile& file, const std::string& name) {
  for (const bench::FileSection& s : file.sections)
    if (s.name == name) return &s;
  return nullptr;
}

// The bytes a file holds for a section.
std::vector<uint8_t> section_bytes(const bench::ModuleFile& file, const bench::FileSection& s) {
  return {file.bytes->begin() + s.file_offset, file.bytes->begin() + s.file_offset + s.file_size};
}

// The version record as the Windows version API reads it from a file.
std::vector<uint8_t> version_block(const std::string& path) {
  DWORD handle = 0;
  std::vector<uint8_t> block(GetFileVersionInfoSizeA(path.c_str(), &handle));
  if (block.empty() || !GetFileVersionInfoA(path.c_str(), 0, static_cast<DWORD>(block.size()), block.data())) return {};
  return block;
}

// A value set on a token of the gauge and the value a callback must show for it.
struct Sample {
  int32_t token;
  double value, shown;
};
Sample sample_of(const std::string& module) {
  if (module == "Dravel") return {138, 12000.0, 10000.0};
  if (module == "Kestrune") return {83, 90.0, 270.0};
  return {144, 1e300, 16384.0};
}

// The module's own base, reserved for as long as this lives, so that the loader must place a
// module elsewhere and apply its base relocations.
class OwnBaseTaken {
 public:
  OwnBaseTaken(uint32_t base, uint32_t size)
      : taken_(VirtualAlloc(reinterpret_cast<void*>(uintptr_t{base}), size, MEM_RESERVE, PAGE_NOACCESS)) {}
  ~OwnBaseTaken() {
    if (taken_) VirtualFree(taken_, 0, MEM_RELEASE);
  }
  bool taken() const { return taken_ != nullptr; }

 private:
  void* taken_;
};

class Reskin : public testing::TestWithParam<reskin::Case> {
 protected:
  void SetUp() override {
    const reskin::Case& c = GetParam();
    shipped_path = test_paths::module_path(c.module);
    shipped = bench::read_module_file(shipped_path);
    const bench::FileResource* old_bitmap =
        bench::find_resource(shipped, bench::resource_type_bitmap, c.bitmap, c.language);
    ASSERT_NE(old_bitmap, nullptr);
    bitmap = reskin::replacement(c, old_bitmap->data);
    if (c.upside_down) {
      ASSERT_TRUE(bitmap != old_bitmap->data) << "the face reads the same upside down";
    }
    edited_path = (scratch.path() / fs::path(shipped_path).filename()).string();
    fs::copy_file(shipped_path, edited_path);
    ASSERT_EQ(update_resource(edited_path, bench::resource_type_bitmap, c.bitmap, c.language, bitmap), "");
    ASSERT_NO_THROW(edited = bench::read_module_file(edited_path)) << "the edited file no longer reads as a module";
  }

  module_file_test::ScratchDir scratch;
  std::string shipped_path, edited_path;
  bench::ModuleFile shipped, edited;
  std::vector<uint8_t> bitmap;  // what the case wrote
};

// The sections the update must leave alone come through byte for byte where they were: the
// code and the export table, the records and imports, the relocations.
TEST_P(Reskin, LeavesEverySectionButTheResourcesAsItWas) {
  ASSERT_EQ(edited.sections.size(), shipped.sections.size());
  for (const bench::FileSection& before : shipped.sections) {
    if (before.name == ".rsrc") continue;
    const bench::FileSection* after = section_named(edited, before.name);
    ASSERT_NE(after, nullptr) << "no " << before.name << " section after the update";
    EXPECT_EQ(after->rva, before.rva) << before.name;
    EXPECT_EQ(after->virtual_size, before.virtual_size) << before.name;
    EXPECT_EQ(after->characteristics, before.characteristics) << before.name;
    EXPECT_TRUE(section_bytes(edited, *after) == section_bytes(shipped, before)) << "the bytes of " << before.name;
  }
  ASSERT_EQ(edited.exports.size(), shipped.exports.size());
  for (size_t i = 0; i < shipped.exports.size(); ++i) {
    EXPECT_EQ(edited.exports[i].name, shipped.exports[i].name);
    EXPECT_EQ(edited.exports[i].ordinal, shipped.exports[i].ordinal) << shipped.exports[i].name;
    EXPECT_EQ(edited.exports[i].rva, shipped.exports[i].rva) << shipped.exports[i].name;
  }
  EXPECT_EQ(edited.image_base, shipped.image_base);
  EXPECT_EQ(edited.entry_point_rva, shipped.entry_point_rva);
  EXPECT_TRUE(edited.has_base_relocations);
}

// Every resource is where it was with the bytes it had, the replaced bitmap excepted, which holds
// what was written: as the bench reads the file, as the Windows loader finds it and, for the
// version record, as the version API reads it.
TEST_P(Reskin, KeepsEveryOtherResourceAndTheVersionRecord) {
  const reskin::Case& c = GetParam();
  const auto expected = [&](const bench::FileResource& r) -> const std::vector<uint8_t>& {
    const bool replaced = r.type == bench::resource_type_bitmap && r.id == c.bitmap && r.language == c.language;
    return replaced ? bitmap : r.data;
  };
  ASSERT_EQ(edited.resources.size(), shipped.resources.size());
  for (const bench::FileResource& r : shipped.resources) {
    const bench::FileResource* now = bench::find_resource(edited, r.type, r.id, r.language);
    ASSERT_NE(now, nullptr) << "resource " << r.type << "/" << r.id << " is gone";
    EXPECT_TRUE(now->data == expected(r)) << "the bytes of resource " << r.type << "/" << r.id;
  }

  HMODULE module = LoadLibraryExA(edited_path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr) << "LoadLibraryExA failed with error " << GetLastError();
  std::set<windows_resources::Key> keys;
  for (const bench::FileResource& r : shipped.resources) {
    const windows_resources::Key key{r.type, r.id, r.language};
    keys.insert(key);
    const auto bytes = windows_resources::bytes_of(module, key);
    ASSERT_TRUE(bytes) << "the loader finds no resource " << r.type << "/" << r.id;
    EXPECT_TRUE(*bytes == expected(r)) << "the loader's bytes of resource " << r.type << "/" << r.id;
  }
  EXPECT_EQ(windows_resources::list(module).found, keys) << "the loader lists other resources";
  FreeLibrary(module);

  const std::vector<uint8_t> version = version_block(edited_path);
  EXPECT_FALSE(version.empty()) << "the version API finds no version record";
  EXPECT_TRUE(version == version_block(shipped_path)) << "the version API reads another version record";
}

// The Windows loader maps the edited file away from its own base with the shipped code and
// records, every address in them relocated; then the bench installs the gauge (walking and
// checking its tree, every bitmap an element names included) and samples it.
TEST_P(Reskin, LoadsRelocatedWithTheShippedCodeAndRecords) {
  const reskin::Case& c = GetParam();
  const OwnBaseTaken own_base(shipped.image_base, static_cast<uint32_t>(shipped.image_size));
  ASSERT_TRUE(own_base.taken()) << "cannot reserve the module's own base";
  const bench::ModuleImage image(shipped);  // at base 0, so its addresses are offsets
  const std::vector<uint8_t>& file = *shipped.bytes;
  const uint32_t optional = get32(file, 0x3C) + 24;
  const uint32_t iat = get32(file, optional + 96 + 8 * 12), iat_size = get32(file, optional + 100 + 8 * 12);
  {
    bench::LoadedModule loaded(edited_path);
    const uintptr_t base = loaded.base_address();
    ASSERT_NE(base, uintptr_t{shipped.image_base}) << "not relocated";
    for (const bench::FileSection& s : shipped.sections) {
      if (s.name == ".rsrc") continue;
      std::vector<uint8_t> expected(image.bytes(s.rva, s.virtual_size).begin(),
                                    image.bytes(s.rva, s.virtual_size).end());
      for (uint64_t word : image.relocated_words(image.base(), image.base() + image.size()))
        if (word >= s.rva && word + 4 <= s.rva + s.virtual_size)
          module_file_test::put32(expected, word - s.rva, get32(expected, word - s.rva) + static_cast<uint32_t>(base));
      // The loader writes the imported routines' addresses into the import address table.
      for (uint32_t at = iat; at < iat + iat_size; ++at)
        if (at >= s.rva && at < s.rva + s.virtual_size)
          expected[at - s.rva] = reinterpret_cast<const uint8_t*>(base)[at];
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), reinterpret_cast<const uint8_t*>(base + s.rva)))
          << s.name << " as mapped is not the shipped " << s.name << " relocated to " << std::hex << base;
    }
    for (const bench::FileExport& e : shipped.exports)
      EXPECT_EQ(reinterpret_cast<uintptr_t>(GetProcAddress(reinterpret_cast<HMODULE>(base), e.name.c_str())),
                base + e.rva)
          << e.name;
  }

  bench::GaugeSession session(edited_path);
  EXPECT_NE(session.module().base_address(), uintptr_t{shipped.image_base}) << "not relocated";
  const Sample sample = sample_of(c.module);
  session.variables[sample.token] = sample.value;
  int sampled = 0;
  for (const auto& [variable, value] : session.step().by_variable) {
    if (variable->token != sample.token) continue;
    ++sampled;
    EXPECT_EQ(value.shown, sample.shown) << "token " << sample.token << " set to " << sample.value;
  }
  EXPECT_GT(sampled, 0) << "no variable of token " << sample.token;
  EXPECT_TRUE(session.host().errors.empty()) << session.host().errors.front();
}

INSTANTIATE_TEST_SUITE_P(Modules, Reskin, testing::ValuesIn(reskin::all_cases()),
                         [](const auto& info) { return info.param.name(); });

}  // namespace
