#include "bench/file/pe_file.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "bench/sys/bench_error.h"
#include "bench/sys/printable_text.h"

namespace bench {
namespace {

[[noreturn]] void fail(const std::string& message) { throw BenchError(message); }

constexpr uint16_t pe32_magic = 0x10B;
constexpr uint16_t pe32_plus_magic = 0x20B;

class PeReader {
 public:
  explicit PeReader(Bytes file) : file_(file), budget_(file.size()) {}

  ModuleFile read() {
    ModuleFile module;
    module.format = ModuleFile::Format::pe32;
    read_headers(module);
    module.sections = sections_;
    if (const auto d = directory(directory_export); d.rva != 0) module.exports = read_exports(d);
    if (const auto d = directory(directory_import); d.rva != 0) module.imports = read_imports(d);
    if (const auto d = directory(directory_base_relocation); d.rva != 0 && d.size != 0) {
      module.relocations = read_relocations(d);
      module.has_base_relocations = !module.relocations.empty();
    }
    module.segments = segments();
    if (const auto d = directory(directory_resource); d.rva != 0) module.resources = read_resources(d);
    return module;
  }

 private:
  Bytes file_;
  std::vector<FileSection> sections_;
  std::vector<DataDirectory> directories_;
  uint32_t size_of_headers_ = 0;
  uint32_t section_alignment_ = 0;
  WorkBudget budget_;

  DataDirectory directory(uint32_t index) const {
    return index < directories_.size() ? directories_[index] : DataDirectory{};
  }

  void read_headers(ModuleFile& module) {
    if (file_.size() < 64) fail("truncated: the DOS header is incomplete");
    const uint32_t pe_offset = read_u32(file_, 0x3C);
    if (!fits(file_.size(), pe_offset, 4)) {
      fail("truncated: the PE header at " + hex(pe_offset) + " lies beyond the end of the file");
    }
    if (std::memcmp(file_.data() + pe_offset, "PE\0\0", 4) != 0) {
      fail("not a module: an MZ file without a PE signature");
    }
    const uint64_t coff = uint64_t{pe_offset} + 4;
    if (!fits(file_.size(), coff, 20)) fail("truncated: the COFF file header is incomplete");
    module.machine = read_u16(file_, coff);
    const uint16_t section_count = read_u16(file_, coff + 2);
    const uint16_t optional_size = read_u16(file_, coff + 16);
    module.characteristics = read_u16(file_, coff + 18);

    const uint64_t optional = coff + 20;
    if (!fits(file_.size(), optional, 2)) fail("truncated: the optional header is incomplete");
    const uint16_t magic = read_u16(file_, optional);
    if (magic == pe32_plus_magic) fail("not a module: a 64-bit PE32+ image, not PE32");
    if (magic != pe32_magic) fail("not a module: unknown optional header magic " + hex(magic));
    if (optional_size < 96) {
      fail("malformed: the optional header is " + std::to_string(optional_size) + " bytes, too short for PE32");
    }
    if (!fits(file_.size(), optional, optional_size)) fail("truncated: the optional header is incomplete");
    module.entry_point_rva = read_u32(file_, optional + 16);
    module.image_base = read_u32(file_, optional + 28);
    module.image_size = read_u32(file_, optional + 56);
    size_of_headers_ = read_u32(file_, optional + 60);
    module.section_alignment = read_u32(file_, optional + 32);
    section_alignment_ = module.section_alignment;
    module.file_alignment = read_u32(file_, optional + 36);
    module.header_size = size_of_headers_;
    module.pe.os_version_major = read_u16(file_, optional + 40);
    module.pe.os_version_minor = read_u16(file_, optional + 42);
    module.pe.subsystem_version_major = read_u16(file_, optional + 48);
    module.pe.subsystem_version_minor = read_u16(file_, optional + 50);
    module.pe.subsystem = read_u16(file_, optional + 68);
    module.pe.dll_characteristics = read_u16(file_, optional + 70);
    const uint32_t directory_count = read_u32(file_, optional + 92);
    if (!fits_array(optional_size, 96, directory_count, 8)) {
      fail("malformed: " + std::to_string(directory_count) + " data directories do not fit in the optional header");
    }
    for (uint32_t i = 0; i < directory_count; ++i) {
      const uint64_t at = optional + 96 + 8 * uint64_t{i};
      directories_.push_back({read_u32(file_, at), read_u32(file_, at + 4)});
      if (i < module.pe.directories.size()) module.pe.directories[i] = directories_.back();
    }

    const uint64_t table = optional + optional_size;
    if (!fits_array(file_.size(), table, section_count, 40)) {
      fail("truncated: the section table is incomplete");
    }
    if (!fits(file_.size(), 0, size_of_headers_)) {
      fail("truncated: the headers (" + std::to_string(size_of_headers_) + " bytes) are incomplete");
    }
    for (uint32_t i = 0; i < section_count; ++i) {
      const uint64_t at = table + 40 * uint64_t{i};
      const char* name = reinterpret_cast<const char*>(file_.data() + at);
      FileSection section{.name = std::string(name, strnlen(name, 8)),
                          .rva = read_u32(file_, at + 12),
                          .virtual_size = read_u32(file_, at + 8),
                          .file_offset = read_u32(file_, at + 20),
                          .file_size = read_u32(file_, at + 16),
                          .characteristics = read_u32(file_, at + 36)};
      if (section.file_size != 0 && !fits(file_.size(), section.file_offset, section.file_size)) {
        fail("truncated: section " + printable_text(section.name) + " (" + std::to_string(section.file_size) +
             " bytes at " + hex(section.file_offset) + ") lies outside the file");
      }
      if (!sections_.empty()) {
        const FileSection& before = sections_.back();
        if (section.rva < uint64_t{before.rva} + memory_extent(before)) {
          fail("malformed: section " + printable_text(section.name) + " at RVA " + hex(section.rva) +
               " overlaps section " + printable_text(before.name) + " or stands before it");
        }
      }
      sections_.push_back(std::move(section));
    }
  }

  // The bytes a section takes when mapped: its virtual size, or its size in the file if it
  // states none.
  static uint64_t memory_extent(const FileSection& s) { return s.virtual_size != 0 ? s.virtual_size : s.file_size; }

  // The bytes from `rva` to the end of what the file holds of the section (or headers) it is in.
  // The sections stand in ascending order of address without overlapping (checked when they are
  // read), so the one that holds an address is found by a binary search.
  Bytes from_rva(uint32_t rva, const std::string& what) const {
    const auto after = std::upper_bound(sections_.begin(), sections_.end(), rva,
                                        [](uint32_t a, const FileSection& s) { return a < s.rva; });
    if (after != sections_.begin()) {
      const FileSection& s = *(after - 1);
      const uint32_t extent = s.virtual_size != 0 ? std::min(s.virtual_size, s.file_size) : s.file_size;
      if (rva - s.rva < extent) return file_.subspan(s.file_offset + (rva - s.rva), extent - (rva - s.rva));
    }
    const uint32_t headers_end = sections_.empty() ? size_of_headers_ : std::min(size_of_headers_, sections_[0].rva);
    if (rva < headers_end) return file_.subspan(rva, headers_end - rva);
    fail("malformed: the " + what + " (RVA " + hex(rva) + ") lies outside the file");
  }

  Bytes at_rva(uint32_t rva, uint64_t length, const std::string& what) const {
    const Bytes bytes = from_rva(rva, what);
    if (length > bytes.size()) {
      fail("malformed: the " + what + " (" + std::to_string(length) + " bytes at RVA " + hex(rva) +
           ") runs past the end of its section");
    }
    return bytes.first(length);
  }

  // The bytes at `rva` as the Windows loader maps them: a section's bytes in the file reach to
  // its virtual size rounded up to the section alignment, not to its stated virtual size alone.
  // A resource editor that grows the resources within the section's last page may leave the
  // virtual size as it was; the loader still finds them, and so does the bench.
  Bytes mapped_at_rva(uint32_t rva, uint64_t length, const std::string& what) const {
    const auto after = std::upper_bound(sections_.begin(), sections_.end(), rva,
                                        [](uint32_t a, const FileSection& s) { return a < s.rva; });
    if (after != sections_.begin() && section_alignment_ != 0) {
      const FileSection& s = *(after - 1);
      const uint64_t mapped =
          (uint64_t{s.virtual_size} + section_alignment_ - 1) / section_alignment_ * section_alignment_;
      const uint64_t extent = s.virtual_size != 0 ? std::min<uint64_t>(mapped, s.file_size) : s.file_size;
      if (rva - s.rva < extent && length <= extent - (rva - s.rva))
        return file_.subspan(s.file_offset + (rva - s.rva), length);
    }
    return at_rva(rva, length, what);
  }

  Bytes array_at_rva(uint32_t rva, uint64_t count, uint64_t width, const std::string& what) const {
    if (count == 0) return {};
    const Bytes bytes = from_rva(rva, what);
    if (!fits_array(bytes.size(), 0, count, width)) {
      fail("malformed: the " + what + " (" + std::to_string(count) + " entries at RVA " + hex(rva) +
           ") runs past the end of its section");
    }
    return bytes.first(count * width);
  }

  std::string string_at_rva(uint32_t rva, const std::string& what, const char* plural) {
    const Bytes bytes = from_rva(rva, what);
    const auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
    if (end == bytes.end()) fail("malformed: the " + what + " at RVA " + hex(rva) + " is not terminated");
    budget_.spend(static_cast<uint64_t>(end - bytes.begin()) + 1, plural);
    return std::string(bytes.begin(), end);
  }

  std::vector<FileExport> read_exports(DataDirectory d) {
    const Bytes dir = at_rva(d.rva, 40, "export directory");
    const uint32_t base = read_u32(dir, 16);
    const uint32_t function_count = read_u32(dir, 20);
    const uint32_t name_count = read_u32(dir, 24);
    // An ordinal is 16 bits wide, and so is an index in the name table's ordinal table: a table
    // of more is not a module's, and reading it would take many times the file's size.
    constexpr uint32_t max_ordinals = 65536;
    if (function_count > max_ordinals)
      fail("malformed: the export address table of " + std::to_string(function_count) + " functions, more than the " +
           std::to_string(max_ordinals) + " ordinals a module has");
    if (name_count > max_ordinals)
      fail("malformed: the export name table of " + std::to_string(name_count) + " names, more than the " +
           std::to_string(max_ordinals) + " ordinals a module has");
    const Bytes functions = array_at_rva(read_u32(dir, 28), function_count, 4, "export address table");
    const Bytes names = array_at_rva(read_u32(dir, 32), name_count, 4, "export name table");
    const Bytes indices = array_at_rva(read_u32(dir, 36), name_count, 2, "export ordinal table");

    std::vector<std::vector<std::string>> names_of(function_count);
    for (uint32_t i = 0; i < name_count; ++i) {
      const uint16_t index = read_u16(indices, 2 * uint64_t{i});
      if (index >= function_count) {
        fail("malformed: export name " + std::to_string(i) + " refers to function " + std::to_string(index) + " of " +
             std::to_string(function_count));
      }
      names_of[index].push_back(string_at_rva(read_u32(names, 4 * uint64_t{i}), "export name", "export names"));
    }
    std::vector<FileExport> exports;
    for (uint32_t i = 0; i < function_count; ++i) {
      const uint32_t rva = read_u32(functions, 4 * uint64_t{i});
      if (rva == 0) continue;  // an unused ordinal
      if (names_of[i].empty()) names_of[i].emplace_back();
      for (auto& name : names_of[i]) {
        exports.push_back({.name = std::move(name), .ordinal = base + i, .rva = rva});
      }
    }
    return exports;
  }

  // The import address table slot of a descriptor's j-th import: the loader writes the
  // function's address there, in the order of the lookup table's entries.
  static uint32_t slot_rva(Bytes descriptor, uint64_t j) {
    return static_cast<uint32_t>(read_u32(descriptor, 16) + 4 * j);
  }

  std::vector<FileImport> read_imports(DataDirectory d) {
    std::vector<FileImport> imports;
    for (uint64_t k = 0;; ++k) {
      const Bytes descriptor = at_rva(static_cast<uint32_t>(d.rva + 20 * k), 20, "import directory");
      if (std::all_of(descriptor.begin(), descriptor.end(), [](uint8_t b) { return b == 0; })) break;
      const std::string library =
          string_at_rva(read_u32(descriptor, 12), "import library name", "import library names");
      const uint32_t lookup = read_u32(descriptor, 0) != 0 ? read_u32(descriptor, 0) : read_u32(descriptor, 16);
      const Bytes thunks = from_rva(lookup, "import lookup table");
      for (uint64_t j = 0;; ++j) {
        if (!fits(thunks.size(), 4 * j, 4)) {
          fail("malformed: the import lookup table of " + printable_text(library) + " is not terminated");
        }
        const uint32_t thunk = read_u32(thunks, 4 * j);
        if (thunk == 0) break;
        budget_.spend(4, "import lookup tables");
        if (thunk & 0x80000000u) {
          std::string ordinal = std::to_string(thunk & 0xFFFF);
          ordinal.insert(ordinal.begin(), '#');  // not "#" + ...: GCC 12 misreads that sum's bounds
          imports.push_back({library, std::move(ordinal), slot_rva(descriptor, j)});
        } else {
          at_rva(thunk, 2, "import hint");
          imports.push_back(
              {library, string_at_rva(thunk + 2, "import name", "import names"), slot_rva(descriptor, j)});
        }
      }
    }
    return imports;
  }

  // The base relocation blocks: each names a 4 KB page and lists 16-bit entries, a type in the
  // top four bits and the offset in the page below. HIGHLOW entries count; ABSOLUTE ones pad a
  // block; any other type has no place in a 32-bit module.
  RelocationTable read_relocations(DataDirectory d) const {
    const Bytes blocks = at_rva(d.rva, d.size, "base relocation directory");
    size_t count = 0;
    for (uint64_t at = 0; at + 8 <= blocks.size();) {
      const uint32_t block_size = read_u32(blocks, at + 4);
      if (block_size < 8 || !fits(blocks.size(), at, block_size)) {
        fail("malformed: the base relocation block at offset " + hex(at) + " has size " + std::to_string(block_size));
      }
      for (uint64_t entry = at + 8; entry + 2 <= at + block_size; entry += 2) {
        const uint32_t type = read_u16(blocks, entry) >> 12;
        if (type == RelocationTable::pe_absolute) continue;
        if (type != RelocationTable::pe_highlow) {
          fail("malformed: the base relocation block at offset " + hex(at) + " holds an entry of type " +
               std::to_string(type) + ", not HIGHLOW");
        }
        ++count;
      }
      at += block_size;
    }
    return RelocationTable(ImageRelocation::Kind::pe_highlow32, static_cast<uint64_t>(blocks.data() - file_.data()),
                           blocks.size(), count);
  }

  // The headers, then each section, as the Windows loader maps them.
  std::vector<ImageSegment> segments() const {
    constexpr uint32_t executes = 0x20000000, readable = 0x40000000, writable = 0x80000000;
    std::vector<ImageSegment> out{{.address = 0,
                                   .memory_size = size_of_headers_,
                                   .file_offset = 0,
                                   .file_size = size_of_headers_,
                                   .readable = true}};
    for (const FileSection& s : sections_) {
      const uint64_t memory = memory_extent(s);
      out.push_back({.address = s.rva,
                     .memory_size = memory,
                     .file_offset = s.file_offset,
                     .file_size = std::min<uint64_t>(s.file_size, memory),
                     .readable = (s.characteristics & readable) != 0,
                     .writable = (s.characteristics & writable) != 0,
                     .executable = (s.characteristics & executes) != 0});
    }
    return out;
  }

  // The resource tree: types, then identifiers, then languages whose entries name the data.
  // Offsets in it are relative to its root; each directory may be reached once only, which
  // rules out loops, and the data copied cannot exceed the file, as resources do not overlap.
  std::vector<FileResource> read_resources(DataDirectory d) const {
    struct Walk {
      const PeReader& pe;
      Bytes area;
      std::set<uint32_t> visited;
      uint64_t entries_left;
      uint64_t data_left;
      WorkBudget names_left;
      std::vector<FileResource> resources;

      ResourceName entry_name(uint32_t raw) {
        if (!(raw & 0x80000000u)) return {.id = raw};
        const uint32_t at = raw & 0x7FFFFFFFu;
        if (!fits(area.size(), at, 2)) fail("malformed: a resource name lies outside the resource section");
        const uint16_t units = read_u16(area, at);
        if (!fits_array(area.size(), uint64_t{at} + 2, units, 2)) {
          fail("malformed: a resource name lies outside the resource section");
        }
        names_left.spend(2 + 2 * uint64_t{units}, "resource names");
        return {.name = utf8_from_utf16(area, at + 2, units)};
      }

      // The (name, entry word) pairs of the directory at `at`.
      std::vector<std::pair<ResourceName, uint32_t>> directory(uint32_t at) {
        if (!visited.insert(at).second) {
          fail("malformed: the resource directory loops (the directory at offset " + hex(at) + " is reached twice)");
        }
        if (!fits(area.size(), at, 16)) {
          fail("malformed: a resource directory at offset " + hex(at) + " lies outside the resource section");
        }
        const uint64_t count = uint64_t{read_u16(area, at + 12)} + read_u16(area, at + 14);
        if (!fits_array(area.size(), uint64_t{at} + 16, count, 8)) {
          fail("malformed: the resource directory at offset " + hex(at) + " runs past its section");
        }
        if (count > entries_left) fail("malformed: the resource directories overlap");
        entries_left -= count;
        std::vector<std::pair<ResourceName, uint32_t>> entries;
        for (uint64_t i = 0; i < count; ++i) {
          const uint64_t entry = at + 16 + 8 * i;
          entries.emplace_back(entry_name(read_u32(area, entry)), read_u32(area, entry + 4));
        }
        return entries;
      }

      uint32_t subdirectory(uint32_t word, const char* level) {
        if (!(word & 0x80000000u)) {
          fail(std::string("malformed: a resource ") + level + " entry names data, not a directory");
        }
        return word & 0x7FFFFFFFu;
      }

      void run() {
        for (auto& [type, type_word] : directory(0)) {
          for (auto& [name, name_word] : directory(subdirectory(type_word, "type"))) {
            for (auto& [language, data_word] : directory(subdirectory(name_word, "name"))) {
              if (data_word & 0x80000000u) {
                fail("malformed: the resource tree nests deeper than type, name and language");
              }
              if (!language.name.empty()) {
                fail("malformed: a resource language entry has a name, not a number");
              }
              if (!fits(area.size(), data_word, 16)) {
                fail("malformed: a resource data entry lies outside the resource section");
              }
              const uint32_t rva = read_u32(area, data_word), size = read_u32(area, data_word + 4);
              const Bytes data = pe.mapped_at_rva(rva, size, "resource data");
              if (size > data_left) fail("malformed: the resource data entries overlap");
              data_left -= size;
              names_left.spend(type.name.size() + name.name.size(), "resource names");
              resources.push_back({.type = type.name.empty() ? type.id : 0,
                                   .id = name.name.empty() ? name.id : 0,
                                   .language = language.id,
                                   .name = name.name,
                                   .type_name = type.name,
                                   .data = {data.begin(), data.end()}});
            }
          }
        }
      }
    };
    const Bytes area = from_rva(d.rva, "resource directory");
    Walk walk{.pe = *this,
              .area = area,
              .visited = {},
              .entries_left = area.size() / 8,
              .data_left = file_.size(),
              .names_left = WorkBudget(file_.size()),
              .resources = {}};
    walk.run();
    return std::move(walk.resources);
  }
};

}  // namespace

ModuleFile read_pe_file(Bytes file) { return PeReader(file).read(); }

}  // namespace bench
