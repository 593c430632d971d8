#pragma once
// Reading a module file without running it: a PE32 DLL (exports, imports, base relocations,
// entry point, sections, the resource directory) or a native ELF module, whose resources are
// the compiled .res stream carried in its ".gauge_resources" section. The format is told by the
// file's first bytes; each format has a reader of its own (pe_file, elf_file).
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bench/file/file_resource.h"
#include "bench/file/relocation_table.h"
#include "bench/file/res_stream.h"
#include "bench/file/version_record.h"

namespace bench {

// The largest module file the bench reads: far beyond any gauge module (the shipped ones are
// tens of kilobytes), and small enough that reading and mapping it stays cheap.
inline constexpr uint64_t max_module_file_size = uint64_t{64} << 20;

struct FileExport {
  std::string name;
  uint32_t ordinal = 0;  // PE only; 0 for ELF
  uint32_t rva = 0;      // the record's address relative to the image base (ELF: the symbol's value)
};

struct FileImport {
  std::string library;    // e.g. "USER32.dll" as written in the file
  std::string function;   // by name, or "#N" for an import by ordinal
  uint32_t slot_rva = 0;  // the import address table slot the loader writes the address into
};

struct FileSection {
  std::string name;
  uint32_t rva = 0;  // PE: virtual address relative to the image base; ELF: 0
  uint32_t virtual_size = 0;
  uint32_t file_offset = 0;
  uint32_t file_size = 0;
  uint32_t characteristics = 0;  // PE section flags
};

// A part of the file as the loader maps it: `memory_size` bytes at `address` (relative to the
// image base), the first `file_size` of them from `file_offset`, the rest zero.
struct ImageSegment {
  uint64_t address = 0;
  uint64_t memory_size = 0;
  uint64_t file_offset = 0;
  uint64_t file_size = 0;
  bool readable = false, writable = false, executable = false;
};

// A PE data directory: a table's place in the image, as the optional header gives it.
struct DataDirectory {
  uint32_t rva = 0;
  uint32_t size = 0;
};

inline constexpr unsigned directory_export = 0, directory_import = 1, directory_resource = 2, directory_security = 4,
                          directory_exception = 3, directory_base_relocation = 5, directory_debug = 6,
                          directory_tls = 9, directory_load_config = 10, directory_bound_import = 11,
                          directory_import_address = 12, directory_delay_import = 13, directory_clr = 14;

// What the PE optional header says beyond the layout: the versions of Windows the file asks
// for, its subsystem, and where its tables are.
struct PeOptionalHeader {
  uint16_t os_version_major = 0, os_version_minor = 0;
  uint16_t subsystem_version_major = 0, subsystem_version_minor = 0;
  uint16_t subsystem = 0;
  uint16_t dll_characteristics = 0;
  std::array<DataDirectory, 16> directories{};  // absent ones are zero
};

struct ModuleFile {
  enum class Format { pe32, elf64 };
  std::string path;
  Format format = Format::pe32;
  uint32_t machine = 0;               // PE: 0x14C for i386; ELF: e_machine
  uint32_t image_base = 0;            // PE only
  uint32_t entry_point_rva = 0;       // PE only
  uint16_t characteristics = 0;       // PE file header characteristics
  uint32_t section_alignment = 0;     // PE only
  uint32_t file_alignment = 0;        // PE only
  uint32_t header_size = 0;           // PE only: the headers' size in the file, padding included
  bool has_base_relocations = false;  // PE only: a base relocation directory with entries
  PeOptionalHeader pe;                // PE only
  std::vector<FileExport> exports;
  std::vector<FileImport> imports;  // PE only; an ELF module has none of the host's kind
  std::vector<FileSection> sections;
  std::vector<FileResource> resources;
  ResourceIndex resource_index;  // over `resources`, built when the file is read

  // How the loader would lay the file out, and what it would adjust; module_image uses them.
  uint64_t image_size = 0;  // PE: SizeOfImage; ELF: the end of the last loaded segment
  std::vector<ImageSegment> segments;
  RelocationTable relocations;
  std::shared_ptr<const std::vector<uint8_t>> bytes;  // the file's bytes, as read
};

// Reads and checks the file; throws BenchError with a message naming the file and what is
// wrong with it (missing, not a regular file, too large, unreadable, not a module, truncated, a
// table outside the file). Only a regular file is read, and no more of it than the size cap.
ModuleFile read_module_file(const std::string& path);

// The same for the bytes of a module already in memory; `name` stands for the file in messages.
ModuleFile parse_module_file(std::span<const uint8_t> bytes, const std::string& name);

// The resource with this numeric type and id (not a named one); with a language, only under
// that language. Null if there is none. The first in the file's order if there are several.
const FileResource* find_resource(const ModuleFile& file, uint32_t type, uint32_t id,
                                  std::optional<uint32_t> language = std::nullopt);

// The identifiers of the other numbered bitmaps whose bytes equal bitmap `id`'s (the first
// language of each), ascending: copies of one picture, such as a face an icon shows again over
// the background, which a re-skin must change together.
std::vector<uint32_t> bitmap_copies(const ModuleFile& file, uint32_t id);

// The section (index into file.sections) whose mapped extent holds this RVA, or -1.
int section_holding(const ModuleFile& file, uint64_t rva);

// The export of this name, or null.
const FileExport* find_export(const ModuleFile& file, const std::string& name);

}  // namespace bench
