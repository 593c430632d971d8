/*
 * Reads a PE file's headers and import tables into a PeHeaders, turning RVAs into file bytes as it
 * goes. read_pe_headers takes the fixed fields and directories by file offset, then follows the
 * import descriptors through at_rva, which asks section_holding for the section. Import data that
 * cannot be reached ends in a BenchError, while an absent directory stays zero.
 */
#include "bench/check/pe_headers.h"

#include "bench/file/byte_reader.h"
#include "bench/sys/bench_error.h"

namespace bench::check {

namespace {

// The file's bytes at an RVA, as its sections place them; empty if no section's file data holds
// `size` bytes there.
Bytes at_rva(const ModuleFile& file, uint64_t rva, uint64_t size) {
  const Bytes all(*file.bytes);
  const int s = section_holding(file, rva);
  // Outside the sections the headers are mapped at the start of the image, so there an RVA is also
  // a file offset.
  if (s < 0) {
    if (rva < file.header_size && fits(all.size(), rva, size) && rva + size <= file.header_size)
      return all.subspan(rva, size);
    return {};
  }
  const FileSection& section = file.sections[static_cast<size_t>(s)];
  const uint64_t within = rva - section.rva;
  // Memory past the section's file data has no bytes in the file, so such a read yields an empty
  // span.
  if (within + size > section.file_size || !fits(all.size(), section.file_offset + within, size)) return {};
  return all.subspan(section.file_offset + within, size);
}

std::string name_at(const ModuleFile& file, uint64_t rva) {
  std::string name;
  for (uint64_t i = 0; i < 256; ++i) {
    const Bytes c = at_rva(file, rva + i, 1);
    if (c.empty()) throw BenchError("an import name at RVA " + hex(rva) + " runs outside the file");
    if (c[0] == 0) return name;
    name += static_cast<char>(c[0]);
  }
  throw BenchError("an import name at RVA " + hex(rva) + " is longer than 256 characters");
}

}  // namespace

int section_holding(const ModuleFile& file, uint64_t rva) {
  for (size_t i = 0; i < file.sections.size(); ++i) {
    const FileSection& s = file.sections[i];
    const uint64_t extent = s.virtual_size != 0 ? s.virtual_size : s.file_size;
    // Comparing before subtracting keeps the unsigned difference from wrapping. A section at
    // 0x1000 of extent 0x200 holds 0x11FF but not 0x1200.
    if (rva >= s.rva && rva - s.rva < extent) return static_cast<int>(i);
  }
  return -1;
}

PeHeaders read_pe_headers(const ModuleFile& file) {
  if (!file.bytes) throw BenchError("the file's bytes were not kept");
  const Bytes b(*file.bytes);
  PeHeaders h;
  if (!fits(b.size(), 0x3C, 4)) throw BenchError("truncated: no PE header offset");
  // A 4-byte signature and a 20-byte COFF header precede the optional header: an offset of 0x80
  // puts it at 0x98.
  const uint64_t optional = uint64_t{read_u32(b, 0x3C)} + 24;
  if (!fits(b.size(), optional, 96)) throw BenchError("truncated: the optional header is incomplete");
  h.subsystem = read_u16(b, optional + 68);
  h.dll_characteristics = read_u16(b, optional + 70);
  const uint32_t count = read_u32(b, optional + 92);
  for (uint32_t i = 0; i < count && i < h.directories.size(); ++i) {
    const uint64_t at = optional + 96 + 8 * uint64_t{i};
    if (!fits(b.size(), at, 8)) break;
    h.directories[i] = {read_u32(b, at), read_u32(b, at + 4)};
  }
  // The import descriptors: each names its library and the RVA of its address table, whose
  // slots stand in the order of its lookup table's entries.
  const DataDirectory imports = h.directories[directory_import];
  for (uint64_t k = 0; imports.rva != 0 && k < 4096; ++k) {
    const Bytes d = at_rva(file, imports.rva + 20 * k, 20);
    if (d.empty()) throw BenchError("the import directory runs outside the file");
    if (read_u32(d, 0) == 0 && read_u32(d, 12) == 0 && read_u32(d, 16) == 0) break;
    const std::string library = name_at(file, read_u32(d, 12));
    // Without a lookup table the address table itself lists the imports in the file.
    const uint32_t lookup = read_u32(d, 0) != 0 ? read_u32(d, 0) : read_u32(d, 16);
    const uint32_t slots = read_u32(d, 16);
    for (uint64_t j = 0; j < 65536; ++j) {
      const Bytes entry = at_rva(file, lookup + 4 * j, 4);
      if (entry.empty()) throw BenchError("the import lookup table of " + library + " runs outside the file");
      const uint32_t word = read_u32(entry, 0);
      if (word == 0) break;
      // The top bit marks an import by ordinal, so 0x80000005 gives #5; otherwise the word leads
      // to a 2-byte hint, then the name.
      const std::string function = word & 0x80000000u ? "#" + std::to_string(word & 0xFFFF) : name_at(file, word + 2);
      h.import_slots[static_cast<uint32_t>(slots + 4 * j)] = library + "!" + function;
    }
  }
  return h;
}

}  // namespace bench::check
