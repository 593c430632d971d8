// The exports and resources the reader finds in the DLL are those the Windows loader finds.
#include <gtest/gtest.h>
#include <windows.h>

#include <set>

#include "bench/file/module_file.h"

#include "tests/module_file/windows_resources.h"
#include "tests/support/test_paths.h"

namespace {

TEST(WindowsLoader, FindsTheSameExports) {
  const bench::ModuleFile file = bench::read_module_file(test_paths::module_path("Dravel"));
  // A full load, not a data-file mapping: GetProcAddress needs the module mapped as an image,
  // where an export lies at the base address plus its RVA.
  HMODULE module = LoadLibraryA(test_paths::module_path("Dravel").c_str());
  ASSERT_NE(module, nullptr) << "LoadLibraryA failed with error " << GetLastError();
  const auto base = reinterpret_cast<uintptr_t>(module);
  for (const auto& e : file.exports) {
    const auto by_name = reinterpret_cast<uintptr_t>(GetProcAddress(module, e.name.c_str()));
    // MAKEINTRESOURCEA puts the ordinal in the low word of the name pointer, which GetProcAddress
    // takes as a lookup by ordinal.
    const auto by_ordinal = reinterpret_cast<uintptr_t>(GetProcAddress(module, MAKEINTRESOURCEA(e.ordinal)));
    EXPECT_EQ(by_name, base + e.rva) << e.name;
    EXPECT_EQ(by_ordinal, base + e.rva) << e.name << " as ordinal " << e.ordinal;
  }
  EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(3)), nullptr) << "an export beyond the two";
  FreeLibrary(module);
}

TEST(WindowsLoader, FindsTheSameResources) {
  const bench::ModuleFile file = bench::read_module_file(test_paths::module_path("Dravel"));
  // As a data file the DLL is mapped without running its entry point or resolving its imports,
  // which is enough for the resource functions.
  HMODULE module = LoadLibraryExA(test_paths::module_path("Dravel").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr) << "LoadLibraryExA failed with error " << GetLastError();
  const windows_resources::Listing listed = windows_resources::list(module);
  // Named resources are only flagged and do not enter the found set, so the comparison at the end
  // covers the whole listing only while this flag is false.
  EXPECT_FALSE(listed.named) << "the loader lists a named resource";

  std::set<windows_resources::Key> parsed;
  for (const auto& r : file.resources) {
    const windows_resources::Key key{r.type, r.id, r.language};
    parsed.insert(key);
    const auto bytes = windows_resources::bytes_of(module, key);
    // This has to be an ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(bytes) << "the loader finds no resource " << r.type << "/" << r.id << "/" << r.language;
    EXPECT_TRUE(*bytes == r.data) << "contents of " << r.type << "/" << r.id;
  }
  // The loop shows that the loader finds whatever the reader found; equal sets also show that the
  // loader lists nothing the reader missed. Sets make the order of enumeration irrelevant.
  EXPECT_EQ(listed.found, parsed);
  FreeLibrary(module);
}

}  // namespace
