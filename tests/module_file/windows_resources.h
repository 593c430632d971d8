#pragma once
// The resources the Windows loader lists for a loaded module: every type, identifier and
// language that EnumResourceTypesA, EnumResourceNamesA and EnumResourceLanguagesA walk.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

namespace windows_resources {

using Key = std::tuple<uint32_t, uint32_t, uint32_t>;  // type, id, language

struct Listing {
  std::set<Key> found;
  bool named = false;  // a named type or identifier, which the bench's reader keeps apart
};

inline BOOL CALLBACK on_language(HMODULE, LPCSTR type, LPCSTR name, WORD language, LONG_PTR context) {
  auto& listing = *reinterpret_cast<Listing*>(context);
  if (IS_INTRESOURCE(type) && IS_INTRESOURCE(name)) {
    listing.found.emplace(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(type)),
                          static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name)), language);
  } else {
    listing.named = true;
  }
  return TRUE;
}

inline BOOL CALLBACK on_name(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR context) {
  EnumResourceLanguagesA(module, type, name, on_language, context);
  return TRUE;
}

inline BOOL CALLBACK on_type(HMODULE module, LPSTR type, LONG_PTR context) {
  EnumResourceNamesA(module, type, on_name, context);
  return TRUE;
}

inline Listing list(HMODULE module) {
  Listing listing;
  EnumResourceTypesA(module, on_type, reinterpret_cast<LONG_PTR>(&listing));
  return listing;
}

// The bytes of one resource as FindResourceExA, LoadResource and LockResource give them; nothing
// if the loader finds no such resource.
inline std::optional<std::vector<uint8_t>> bytes_of(HMODULE module, const Key& key) {
  const auto [type, id, language] = key;
  HRSRC found = FindResourceExA(module, MAKEINTRESOURCEA(type), MAKEINTRESOURCEA(id), static_cast<WORD>(language));
  if (found == nullptr) return std::nullopt;
  const auto* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(module, found)));
  if (bytes == nullptr) return std::nullopt;
  return std::vector<uint8_t>(bytes, bytes + SizeofResource(module, found));
}

}  // namespace windows_resources
