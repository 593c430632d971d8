#pragma once
// Reading a module file without running it: a PE32 DLL (exports, imports, base relocations,
// entry point, sections, the resource directory) or a native ELF module, whose resources are
// the compiled .res stream carried in its ".gauge_resources" section.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace bench {

inline constexpr uint32_t resource_type_bitmap = 2;
inline constexpr uint32_t resource_type_version = 16;

struct FileExport {
  std::string name;
  uint32_t ordinal = 0;
  uint32_t rva = 0;  // PE only; 0 for ELF
};

struct FileImport {
  std::string library;   // e.g. "USER32.dll" as written in the file
  std::string function;  // by name, or "#N" for an import by ordinal
};

struct FileSection {
  std::string name;
  uint32_t rva = 0;           // PE: virtual address relative to the image base; ELF: 0
  uint32_t virtual_size = 0;
  uint32_t file_offset = 0;
  uint32_t file_size = 0;
  uint32_t characteristics = 0;  // PE section flags
};

// One resource by numeric type, numeric identifier and language. Named types or identifiers
// are kept with type or id 0 and their name (converted from UTF-16 to UTF-8) in `type_name`
// or `name`, so that "nothing else" can be checked.
struct FileResource {
  uint32_t type = 0;
  uint32_t id = 0;
  uint32_t language = 0;
  std::string name;       // the identifier's name, for a named resource
  std::string type_name;  // the type's name, for a resource of a named type
  std::vector<uint8_t> data;
};

struct ModuleFile {
  enum class Format { pe32, elf64 };
  std::string path;
  Format format = Format::pe32;
  uint32_t machine = 0;       // PE: 0x14C for i386; ELF: e_machine
  uint32_t image_base = 0;    // PE only
  uint32_t entry_point_rva = 0;  // PE only
  uint16_t characteristics = 0;  // PE file header characteristics
  bool has_base_relocations = false;  // PE only: a base relocation directory with entries
  std::vector<FileExport> exports;
  std::vector<FileImport> imports;  // PE only; an ELF module has none of the host's kind
  std::vector<FileSection> sections;
  std::vector<FileResource> resources;
};

// Reads and checks the file; throws BenchError with a message naming the file and what is
// wrong with it (missing, unreadable, not a module, truncated, a table outside the file).
ModuleFile read_module_file(const std::string& path);

// The same for the bytes of a module already in memory; `name` stands for the file in messages.
ModuleFile parse_module_file(std::span<const uint8_t> bytes, const std::string& name);

// Parses a compiled .res stream (the ELF modules' resource section) into resources; throws
// BenchError if it is malformed.
std::vector<FileResource> parse_res_stream(std::span<const uint8_t> bytes);

// The resource with this numeric type and id (not a named one); with a language, only under
// that language. Null if there is none.
const FileResource* find_resource(const ModuleFile& file, uint32_t type, uint32_t id,
                                  std::optional<uint32_t> language = std::nullopt);

struct VersionString {
  std::string key;
  std::string value;
};

// The contents of a VS_VERSIONINFO record.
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
