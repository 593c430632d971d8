// The version record as the Windows version API reads it from the built DLL must agree with
// the bench's own parse of the same file.
#include <gtest/gtest.h>
#include <windows.h>

#include "bench/file/module_file.h"

#include "tests/support/test_paths.h"

namespace {

// Owns the block that the version API fills. The pointers query returns point into it, so they are
// valid only while this object lives and block is not resized.
struct ApiVersion {
  std::vector<uint8_t> block;

  explicit ApiVersion(const std::string& path) {
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    // An ASSERT returns from its function and cannot be used in a constructor, so failures are
    // recorded with EXPECT and the test itself asserts that block is not empty.
    EXPECT_NE(size, 0u) << "GetFileVersionInfoSizeA(" << path << ") failed with error " << GetLastError();
    block.resize(size);
    if (size) {
      EXPECT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, block.data())) << "error " << GetLastError();
    }
  }
  // The value under `query`, as VerQueryValueA returns it; empty when there is none.
  std::pair<const void*, UINT> query(const std::string& query) {
    void* value = nullptr;
    UINT length = 0;
    // The unit of the length depends on the query: bytes for the fixed information and the
    // translation, characters for a string.
    if (block.empty() || !VerQueryValueA(block.data(), query.c_str(), &value, &length)) return {nullptr, 0};
    return {value, length};
  }
};

TEST(WindowsVersionApi, AgreesWithTheParsedRecord) {
  const std::string path = test_paths::module_path("Dravel");
  const bench::ModuleFile file = bench::read_module_file(path);
  const bench::FileResource* record = bench::find_resource(file, bench::resource_type_version, 1, 1033);
  ASSERT_NE(record, nullptr);
  const bench::VersionInfo parsed = bench::parse_version_info(record->data);

  ApiVersion api(path);
  ASSERT_FALSE(api.block.empty());
  // A lone backslash asks for the root block, whose value is the VS_FIXEDFILEINFO structure. Its
  // size is checked before the bytes are read as that type.
  const auto [fixed_value, fixed_length] = api.query("\\");
  ASSERT_NE(fixed_value, nullptr) << "no VS_FIXEDFILEINFO";
  ASSERT_EQ(fixed_length, sizeof(VS_FIXEDFILEINFO));
  const auto& fixed = *static_cast<const VS_FIXEDFILEINFO*>(fixed_value);
  EXPECT_EQ(fixed.dwSignature, parsed.signature);
  EXPECT_EQ(fixed.dwStrucVersion, parsed.struct_version);
  EXPECT_EQ(fixed.dwFileVersionMS, parsed.file_version_ms);
  EXPECT_EQ(fixed.dwFileVersionLS, parsed.file_version_ls);
  EXPECT_EQ(fixed.dwProductVersionMS, parsed.product_version_ms);
  EXPECT_EQ(fixed.dwProductVersionLS, parsed.product_version_ls);
  EXPECT_EQ(fixed.dwFileFlagsMask, parsed.flags_mask);
  EXPECT_EQ(fixed.dwFileFlags, parsed.flags);
  EXPECT_EQ(fixed.dwFileOS, parsed.file_os);
  EXPECT_EQ(fixed.dwFileType, parsed.file_type);
  EXPECT_EQ(fixed.dwFileSubtype, parsed.file_subtype);
  EXPECT_EQ(fixed.dwFileDateMS, parsed.file_date_ms);
  EXPECT_EQ(fixed.dwFileDateLS, parsed.file_date_ls);

  // The value is an array of word pairs, language first and code page second, so its length in
  // bytes must be a multiple of 4.
  const auto [translation_value, translation_length] = api.query("\\VarFileInfo\\Translation");
  ASSERT_NE(translation_value, nullptr) << "no translation";
  ASSERT_EQ(translation_length % 4, 0u);
  std::vector<uint32_t> translations;
  const auto* words = static_cast<const WORD*>(translation_value);
  for (UINT i = 0; i < translation_length / 4; ++i) {
    // Packs a pair as the parser does: 0x0409 and 0x04B0 become 0x04B00409. The second word is
    // widened to uint32_t first, since a WORD would promote to signed int and a large code page
    // could overflow in the shift.
    translations.push_back(words[2 * i] | uint32_t{words[2 * i + 1]} << 16);
  }
  EXPECT_EQ(translations, parsed.translations);

  // The queries below are built with the first table's key, so there must be exactly one table for
  // the parsed strings to belong to.
  ASSERT_EQ(parsed.string_tables.size(), 1u);
  for (const auto& s : parsed.strings) {
    // For the key FileVersion in table 040904b0 the path is \StringFileInfo\040904b0\FileVersion.
    // A string the parser invented or misspelled has no such path and comes back null.
    const auto [text, length] = api.query("\\StringFileInfo\\" + parsed.string_tables[0] + "\\" + s.key);
    ASSERT_NE(text, nullptr) << "the version API finds no string " << s.key;
    // The text is read up to its first NUL, so the returned length is not needed.
    EXPECT_EQ(std::string(static_cast<const char*>(text)), s.value) << s.key;
  }
  // The loop only looks up names the parser reported; this one probes for a standard string name
  // it should not have missed.
  EXPECT_EQ(api.query("\\StringFileInfo\\" + parsed.string_tables[0] + "\\Comments").first, nullptr)
      << "a string the parse did not list";
}

}  // namespace
