#pragma once
// What the checks need of a PE32 file's headers beyond what the module reader keeps: the data
// directories, the subsystem words, and the import address table's slots by the function each is
// bound to. The file has been read by read_module_file, so its headers and
// tables are known to lie inside it; every read here is bounds-checked all the same.
#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "bench/file/module_file.h"

namespace bench::check {

struct DataDirectory {
  uint32_t rva = 0;
  uint32_t size = 0;
};

inline constexpr unsigned directory_export = 0, directory_import = 1, directory_resource = 2,
                          directory_base_relocation = 5, directory_tls = 9, directory_load_config = 10,
                          directory_import_address = 12, directory_delay_import = 13;

struct PeHeaders {
  uint16_t subsystem = 0;
  uint16_t dll_characteristics = 0;
  std::array<DataDirectory, 16> directories{};  // absent ones are zero
  // The import address table's slots, by RVA: "USER32.dll!wsprintfA", as the file names them.
  std::map<uint32_t, std::string> import_slots;
};

// Throws BenchError if the headers or the import tables do not lie inside the file.
PeHeaders read_pe_headers(const ModuleFile& file);

// The section (index into file.sections) whose mapped extent holds this RVA, or -1.
int section_holding(const ModuleFile& file, uint64_t rva);

}  // namespace bench::check
