#pragma once
// Reading a version record (VS_VERSIONINFO): the fixed file information, the strings of its
// StringFileInfo tables and the translations of its VarFileInfo block.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace bench {

struct VersionString {
  std::string key;
  std::string value;
};

struct VersionInfo {
  uint32_t signature = 0;
  uint32_t struct_version = 0;
  uint32_t file_version_ms = 0, file_version_ls = 0;
  uint32_t product_version_ms = 0, product_version_ls = 0;
  uint32_t flags_mask = 0, flags = 0;
  uint32_t file_os = 0, file_type = 0, file_subtype = 0;
  uint32_t file_date_ms = 0, file_date_ls = 0;
  std::vector<std::string> string_tables;  // keys of the StringFileInfo tables, e.g. "040904b0"
  std::vector<VersionString> strings;      // in file order, from the first string table
  std::vector<uint32_t> translations;      // each as language | (code page << 16)
};

// Parses a version record; throws BenchError if it is malformed.
VersionInfo parse_version_info(std::span<const uint8_t> bytes);

}  // namespace bench
