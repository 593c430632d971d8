/*
 * Turns the bytes of a little-endian ELF64 file into a ModuleFile, throwing a BenchError at the
 * first fault. The section headers are read first, because the exports, the relocations and the
 * resource stream are all found by searching the section list they fill. The program headers are
 * read apart from that list and give the segments and the image size. Ranges are checked as the
 * headers are read, so later steps slice the file without checking again. Section and symbol names
 * draw on one budget set by the file's size.
 */
#include "bench/file/elf_file.h"

#include <algorithm>

#include "bench/sys/bench_error.h"

namespace bench {
namespace {

[[noreturn]] void fail(const std::string& message) { throw BenchError(message); }

constexpr uint32_t sht_strtab = 3, sht_rela = 4, sht_nobits = 8, sht_dynsym = 11;
constexpr uint32_t pt_load = 1, pt_gnu_relro = 0x6474E552;
constexpr uint32_t pf_x = 1, pf_w = 2, pf_r = 4;
constexpr uint16_t shn_undef = 0, shn_xindex = 0xFFFF;
constexpr uint8_t stb_global = 1, stb_weak = 2;
constexpr uint8_t stv_internal = 1, stv_hidden = 2;
const char* const resource_section_name = elf_resource_section_name;

// Once a section is in the list, its offset and size are known to lie inside the file, unless its
// type is sht_nobits. The offset of such a section is never checked, so its bytes must not be
// sliced.
struct ElfSection {
  std::string name{};
  uint32_t type = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
  // For the dynamic symbol table, the index of the section that holds its names.
  uint32_t link = 0;
  uint64_t address = 0;
  uint64_t entry_size = 0;
};

class ElfReader {
 public:
  explicit ElfReader(Bytes file) : file_(file), budget_(file.size()) {}

  // Call it once per reader: sections_ is appended to, and the names read draw on the same budget.
  ModuleFile read() {
    ModuleFile module;
    module.format = ModuleFile::Format::elf64;
    // 64 bytes is the whole ELF64 header, so the fixed offsets read from it, the last being two
    // bytes at 62, need no check of their own.
    if (file_.size() < 64) fail("truncated: the ELF header is incomplete");
    if (file_[4] != 2) fail("not a module: a 32-bit ELF file, not ELF64");
    if (file_[5] != 1) fail("not a module: a big-endian ELF file");
    module.machine = read_u16(file_, 18);
    read_section_headers();
    // Keep the order of the header table: elf_with_resources turns an index in this list back into
    // a header's place, table + 64 * index.
    for (const auto& s : sections_) {
      module.sections.push_back({.name = s.name,
                                 .virtual_size = static_cast<uint32_t>(s.size),
                                 .file_offset = static_cast<uint32_t>(s.offset),
                                 .file_size = s.type == sht_nobits ? 0 : static_cast<uint32_t>(s.size)});
    }
    module.exports = read_dynamic_exports();
    read_program_headers(module);
    module.relocations = read_relative_relocations();
    // One resource stream; several sections of that name (each one parsed would make the work
    // grow with their number) are refused.
    const ElfSection* resources = nullptr;
    for (const auto& s : sections_) {
      if (s.name != resource_section_name) continue;
      if (resources) fail(std::string("malformed: more than one section ") + resource_section_name);
      resources = &s;
    }
    if (resources) {
      // A nobits section's range was not checked against the file, so it has to be refused before
      // the subspan below.
      if (resources->type == sht_nobits) {
        fail(std::string("malformed: section ") + resource_section_name + " holds no bytes in the file");
      }
      try {
        module.resources = parse_res_stream(file_.subspan(resources->offset, resources->size));
      } catch (const BenchError& e) {
        fail(std::string("malformed: section ") + resource_section_name + ": " + e.what());
      }
    }
    return module;
  }

 private:
  Bytes file_;
  std::vector<ElfSection> sections_;
  WorkBudget budget_;

  void read_section_headers() {
    const uint64_t table = read_u64(file_, 40);
    const uint16_t entry_size = read_u16(file_, 58);
    uint64_t count = read_u16(file_, 60);
    uint32_t names_index = read_u16(file_, 62);
    if (table == 0) fail("malformed: no section header table");
    if (entry_size != 64) fail("malformed: section header size " + std::to_string(entry_size) + ", not 64");
    // The first header must be known to fit before the full count is, since the count itself may
    // have to be read from it.
    if (!fits(file_.size(), table, 64)) fail("truncated: the section header table lies outside the file");
    // Counts beyond 16 bits are kept in the first section header.
    if (count == 0) count = read_u64(file_, table + 32);
    // 0xFFFF says that the index did not fit its 16-bit field and stands in the first header's
    // link field instead.
    if (names_index == shn_xindex) names_index = read_u32(file_, table + 40);
    if (!fits_array(file_.size(), table, count, 64)) {
      fail("truncated: the section header table lies outside the file");
    }
    for (uint64_t i = 0; i < count; ++i) {
      const uint64_t at = table + 64 * i;
      ElfSection s{.type = read_u32(file_, at + 4),
                   .offset = read_u64(file_, at + 24),
                   .size = read_u64(file_, at + 32),
                   .link = read_u32(file_, at + 40),
                   .address = read_u64(file_, at + 16),
                   .entry_size = read_u64(file_, at + 56)};
      // A nobits section takes no room in the file, so its offset and size may point past the end
      // without harm. Its size is capped below so that the 32-bit virtual_size made from it does
      // not wrap.
      if (s.type != sht_nobits && !fits(file_.size(), s.offset, s.size)) {
        fail("truncated: section " + std::to_string(i) + " (" + std::to_string(s.size) + " bytes at " + hex(s.offset) +
             ") lies outside the file");
      }
      if (s.type == sht_nobits) s.size = std::min<uint64_t>(s.size, UINT32_MAX);
      sections_.push_back(s);
    }
    // This also refuses a table whose count is still 0 after the first header was consulted, as no
    // index is below 0.
    if (names_index >= count) fail("malformed: the section name table index is out of range");
    const ElfSection names = sections_[names_index];
    if (names.type != sht_strtab) fail("malformed: the section name table is not a string table");
    // Names need a second pass, because the table that holds them may stand at any index. Being a
    // string table, it is not nobits, so its range has been checked.
    for (uint64_t i = 0; i < count; ++i) {
      sections_[i].name = string_in(names, read_u32(file_, table + 64 * i), "section name", "section names");
    }
  }

  // Copies the zero-terminated string that starts at `at`, which may be the middle of a longer
  // one. The search for the zero stops at the table's end, so an unterminated last string fails
  // instead of running into the bytes after it.
  std::string string_in(const ElfSection& table, uint64_t at, const char* what, const char* plural) {
    const Bytes strings = file_.subspan(table.offset, table.size);
    if (at >= strings.size()) fail(std::string("malformed: a ") + what + " lies outside its string table");
    const auto end = std::find(strings.begin() + at, strings.end(), uint8_t{0});
    if (end == strings.end()) fail(std::string("malformed: a ") + what + " is not terminated");
    // Many entries may point at one long string, so each copy is charged its length and
    // terminator: "abc" costs 4, an empty name 1.
    budget_.spend(static_cast<uint64_t>(end - (strings.begin() + at)) + 1, plural);
    return std::string(strings.begin() + at, end);
  }

  std::vector<FileExport> read_dynamic_exports() {
    std::vector<FileExport> exports;
    bool seen = false;
    for (const auto& symbols : sections_) {
      if (symbols.type != sht_dynsym) continue;
      if (seen) fail("malformed: more than one dynamic symbol table");
      seen = true;
      if (symbols.entry_size != 24) {
        fail("malformed: dynamic symbol size " + std::to_string(symbols.entry_size) + ", not 24");
      }
      if (symbols.link >= sections_.size() || sections_[symbols.link].type != sht_strtab) {
        fail("malformed: the dynamic symbol table names no string table");
      }
      const ElfSection& strings = sections_[symbols.link];
      const Bytes table = file_.subspan(symbols.offset, symbols.size);
      // Stops at the last whole entry: a table of 60 bytes yields only the one at 24, since 48 +
      // 24 is past its end.
      for (uint64_t at = 24; at + 24 <= table.size(); at += 24) {  // entry 0 is the null symbol
        // The info byte holds the binding in its high four bits and the symbol's type in the low
        // four: 0x12 gives binding 1, global.
        const uint8_t binding = table[at + 4] >> 4;
        const uint8_t visibility = table[at + 5] & 3;
        const uint16_t section = read_u16(table, at + 6);
        // An undefined symbol is one the module imports, and a local one cannot be seen from
        // outside, so neither is an export.
        if (section == shn_undef || (binding != stb_global && binding != stb_weak)) continue;
        if (visibility == stv_internal || visibility == stv_hidden) continue;
        std::string name = string_in(strings, read_u32(table, at), "dynamic symbol name", "dynamic symbol names");
        if (!name.empty())
          exports.push_back({.name = std::move(name), .rva = static_cast<uint32_t>(read_u64(table, at + 8))});
      }
    }
    return exports;
  }

  // The loaded segments as the dynamic loader maps them; the part that PT_GNU_RELRO makes
  // read-only once relocated is kept as a segment of its own, not writable.
  void read_program_headers(ModuleFile& module) const {
    const uint64_t table = read_u64(file_, 32);
    const uint16_t entry_size = read_u16(file_, 54);
    const uint16_t count = read_u16(file_, 56);
    if (count == 0) return;  // nothing loaded: such a file can be read, not mapped
    if (entry_size != 56) fail("malformed: program header size " + std::to_string(entry_size) + ", not 56");
    if (!fits_array(file_.size(), table, count, 56)) fail("truncated: the program header table lies outside the file");
    uint64_t relro_begin = 0, relro_end = 0;
    std::vector<ImageSegment> loads;
    for (uint64_t i = 0; i < count; ++i) {
      const uint64_t at = table + 56 * i;
      const uint32_t type = read_u32(file_, at), flags = read_u32(file_, at + 4);
      const uint64_t offset = read_u64(file_, at + 8), address = read_u64(file_, at + 16);
      const uint64_t file_size = read_u64(file_, at + 32), memory_size = read_u64(file_, at + 40);
      if (type == pt_gnu_relro) {
        relro_begin = address;
        // The end is clipped so that a huge memory size cannot wrap round to a small address.
        // Without such a header both bounds stay 0 and no segment is split.
        relro_end = address + std::min<uint64_t>(memory_size, UINT64_MAX - address);
      }
      if (type != pt_load) continue;
      if (!fits(file_.size(), offset, file_size)) {
        fail("truncated: loaded segment " + std::to_string(i) + " (" + std::to_string(file_size) + " bytes at " +
             hex(offset) + ") lies outside the file");
      }
      // Bounding the address and the size separately also keeps the image size within twice that
      // ceiling.
      if (file_size > memory_size || address > max_module_file_size * 16 || memory_size > max_module_file_size * 16) {
        fail("malformed: loaded segment " + std::to_string(i) + " declares " + std::to_string(memory_size) +
             " bytes at " + hex(address));
      }
      // Segments must ascend, though one may start exactly where the last ended. That is why
      // comparing with the last alone is enough, and why the final image_size is the highest end.
      if (!loads.empty() && address < loads.back().address + loads.back().memory_size) {
        fail("malformed: loaded segment " + std::to_string(i) + " overlaps the one before it or stands before it");
      }
      loads.push_back({.address = address,
                       .memory_size = memory_size,
                       .file_offset = offset,
                       .file_size = file_size,
                       .readable = (flags & pf_r) != 0,
                       .writable = (flags & pf_w) != 0,
                       .executable = (flags & pf_x) != 0});
      module.image_size = address + memory_size;
    }
    // Splitting waits until all headers are read, because the read-only range may be declared
    // after the segment it covers.
    for (const ImageSegment& s : loads) {
      const uint64_t begin = std::max(s.address, relro_begin), end = std::min(s.address + s.memory_size, relro_end);
      if (!s.writable || begin >= end) {
        module.segments.push_back(s);
        continue;
      }
      // Up to three pieces: before the read-only part, the part itself, after it.
      const auto piece = [&](uint64_t from, uint64_t to, bool writable) {
        if (from >= to) return;
        ImageSegment p = s;
        p.address = from;
        p.memory_size = to - from;
        const uint64_t skip = from - s.address;
        p.file_offset = s.file_offset + std::min(skip, s.file_size);
        // A piece that starts past the segment's file bytes gets none. Testing this first keeps
        // the unsigned subtraction from wrapping.
        p.file_size = skip >= s.file_size ? 0 : std::min(s.file_size - skip, p.memory_size);
        p.writable = writable;
        module.segments.push_back(p);
      };
      piece(s.address, begin, true);
      piece(begin, end, false);
      piece(end, s.address + s.memory_size, true);
    }
  }

  // The R_X86_64_RELATIVE entries of ".rela.dyn": the words that hold addresses inside the
  // module, which the records' pointers are. Relocations against symbols (the global offset
  // table's) serve the code alone and are left out.
  RelocationTable read_relative_relocations() {
    const ElfSection* rela = nullptr;
    for (const auto& s : sections_) {
      if (s.type != sht_rela || s.name != ".rela.dyn") continue;
      if (rela) fail("malformed: more than one section .rela.dyn");
      rela = &s;
    }
    // A module without this section gives an empty table, not an error.
    if (!rela) return {};
    if (rela->entry_size != 24)
      fail("malformed: relocation entry size " + std::to_string(rela->entry_size) + ", not 24");
    const Bytes table = file_.subspan(rela->offset, rela->size);
    size_t count = 0;
    // The low 32 bits of an entry's second word are the relocation type, the high 32 the symbol.
    // Entries are only counted here: the result records where the whole table lies, other types
    // included.
    for (uint64_t at = 0; at + 24 <= table.size(); at += 24)
      if ((read_u64(table, at + 8) & 0xFFFFFFFF) == RelocationTable::elf_relative) ++count;
    return RelocationTable(ImageRelocation::Kind::elf_relative64, rela->offset, table.size(), count);
  }
};

}  // namespace

ModuleFile read_elf_file(Bytes file) { return ElfReader(file).read(); }

}  // namespace bench
