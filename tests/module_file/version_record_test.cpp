// Every module's version record, read from the file as this target builds it: the same record in
// all three, stored under the module's own resource language.
#include <gtest/gtest.h>

#include <map>

#include "bench/file/module_file.h"

#include "tests/support/test_paths.h"

namespace {

// One test case: a module and the language its record must be found under. The language belongs to
// the resource directory and is independent of the language named inside the record.
struct ModuleLanguage {
  const char* module;
  uint32_t language;  // the resource language the record is stored under
};

class VersionRecord : public testing::TestWithParam<ModuleLanguage> {};

TEST_P(VersionRecord, FixedInfoStringsAndTranslation) {
  const bench::ModuleFile file = bench::read_module_file(test_paths::module_path(GetParam().module));
  // Passing the language makes the lookup strict: a record stored under another language counts as
  // missing.
  const bench::FileResource* record = bench::find_resource(file, bench::resource_type_version, 1, GetParam().language);
  ASSERT_NE(record, nullptr) << "no version record 1 under language " << GetParam().language;
  const bench::VersionInfo v = bench::parse_version_info(record->data);
  EXPECT_EQ(v.signature, 0xFEEF04BDu);
  EXPECT_EQ(v.struct_version, 0x00010000u);
  EXPECT_EQ(v.file_version_ms, 0x00010000u);
  EXPECT_EQ(v.file_version_ls, 0u);
  EXPECT_EQ(v.product_version_ms, 0x00010000u);
  EXPECT_EQ(v.product_version_ls, 0u);
  EXPECT_EQ(v.flags_mask, 0x3Fu);
  EXPECT_EQ(v.flags, 0u);
  EXPECT_EQ(v.file_os, 0x00010004u);
  EXPECT_EQ(v.file_type, 1u) << "application, not the library value 2";
  EXPECT_EQ(v.file_subtype, 0u);
  EXPECT_EQ(v.file_date_ms, 0u);
  EXPECT_EQ(v.file_date_ls, 0u);
  EXPECT_EQ(v.string_tables, std::vector<std::string>{"040904b0"}) << "English, whatever the resource language";
  // The vector keeps the order of the record and would show a duplicate key; the map loses both
  // and serves only for lookup by name.
  std::vector<std::string> keys;
  std::map<std::string, std::string> values;
  for (const auto& s : v.strings) {
    keys.push_back(s.key);
    values[s.key] = s.value;
    EXPECT_FALSE(s.value.empty()) << s.key;
    // A std::string can hold a NUL, so this catches a parse that takes the terminator or padding
    // into the value.
    EXPECT_EQ(s.value.find('\0'), std::string::npos) << s.key << " holds a NUL";
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"CompanyName", "FileDescription", "FileVersion", "LegalCopyright",
                                            "ProductName", "ProductVersion"}));
  EXPECT_EQ(values["FileDescription"], "Flight Simulator 98 Gauge");
  EXPECT_EQ(values["FileVersion"], "1.0.0");
  EXPECT_EQ(values["ProductVersion"], "1.0.0");
  // The shift binds before the OR, giving 0x04B00409: language in the low word, code page in the
  // high word. It is the same pair as in the table key 040904b0, where the language comes first.
  EXPECT_EQ(v.translations, std::vector<uint32_t>{0x0409u | 0x04B0u << 16});
}

// Kestrune's record is stored under 1031 (German), the others under 1033 (US English); what the
// record says must not differ. The module name becomes the test's suffix.
INSTANTIATE_TEST_SUITE_P(Modules, VersionRecord,
                         testing::Values(ModuleLanguage{"Dravel", 1033}, ModuleLanguage{"Kestrune", 1031},
                                         ModuleLanguage{"Ombrisk", 1033}),
                         [](const auto& info) { return std::string(info.param.module); });

}  // namespace
