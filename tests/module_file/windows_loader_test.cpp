// The exports and resources the reader finds in the DLL are those the Windows loader finds.
#include <gtest/gtest.h>
#include <windows.h>

#include <set>
#include <tuple>

#include "bench/file/module_file.h"
#include "tests/support/test_paths.h"

namespace {

using Key = std::tuple<uint32_t, uint32_t, uint32_t>;  // type, id, language

struct Enumeration {
  HMODULE module;
  std::set<Key> found;
  bool named = false;  // a named type or identifier, which the reader keeps apart
};

BOOL CALLBACK on_language(HMODULE, LPCSTR type, LPCSTR name, WORD language, LONG_PTR context) {
  auto& e = *reinterpret_cast<Enumeration*>(context);
  if (IS_INTRESOURCE(type) && IS_INTRESOURCE(name)) {
    e.found.emplace(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(type)),
                    static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name)), language);
  } else {
    e.named = true;
  }
  return TRUE;
}

BOOL CALLBACK on_name(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR context) {
  EnumResourceLanguagesA(module, type, name, on_language, context);
  return TRUE;
}

BOOL CALLBACK on_type(HMODULE module, LPSTR type, LONG_PTR context) {
  EnumResourceNamesA(module, type, on_name, context);
  return TRUE;
}

TEST(WindowsLoader, FindsTheSameExports) {
  const bench::ModuleFile file = bench::read_module_file(test_paths::module_path("Dravel"));
  HMODULE module = LoadLibraryA(test_paths::module_path("Dravel").c_str());
  ASSERT_NE(module, nullptr) << "LoadLibraryA failed with error " << GetLastError();
  const auto base = reinterpret_cast<uintptr_t>(module);
  for (const auto& e : file.exports) {
    const auto by_name = reinterpret_cast<uintptr_t>(GetProcAddress(module, e.name.c_str()));
    const auto by_ordinal = reinterpret_cast<uintptr_t>(GetProcAddress(module, MAKEINTRESOURCEA(e.ordinal)));
    EXPECT_EQ(by_name, base + e.rva) << e.name;
    EXPECT_EQ(by_ordinal, base + e.rva) << e.name << " as ordinal " << e.ordinal;
  }
  EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(3)), nullptr) << "an export beyond the two";
  FreeLibrary(module);
}

TEST(WindowsLoader, FindsTheSameResources) {
  const bench::ModuleFile file = bench::read_module_file(test_paths::module_path("Dravel"));
  HMODULE module =
      LoadLibraryExA(test_paths::module_path("Dravel").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr) << "LoadLibraryExA failed with error " << GetLastError();
  Enumeration e{module, {}, false};
  EnumResourceTypesA(module, on_type, reinterpret_cast<LONG_PTR>(&e));
  EXPECT_FALSE(e.named) << "the loader lists a named resource";

  std::set<Key> parsed;
  for (const auto& r : file.resources) {
    parsed.emplace(r.type, r.id, r.language);
    HRSRC found = FindResourceExA(module, MAKEINTRESOURCEA(r.type), MAKEINTRESOURCEA(r.id),
                                  static_cast<WORD>(r.language));
    ASSERT_NE(found, nullptr) << "the loader finds no resource " << r.type << "/" << r.id << "/"
                              << r.language;
    ASSERT_EQ(SizeofResource(module, found), r.data.size()) << r.type << "/" << r.id;
    const auto* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(module, found)));
    ASSERT_NE(bytes, nullptr);
    EXPECT_TRUE(std::equal(r.data.begin(), r.data.end(), bytes)) << "contents of " << r.type << "/" << r.id;
  }
  EXPECT_EQ(e.found, parsed);
  FreeLibrary(module);
}

}  // namespace
