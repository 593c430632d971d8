#pragma once
// Files built to make a reader slow, at a size asked for: each declares far more work than its
// bytes hold, in a way a naive reader pays for with the square of the file's size. Used by the
// regression tests and written out as fuzzing seeds.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/fuzz/byte_writer.h"

namespace crafted {

using Bytes = std::vector<uint8_t>;

// An ELF64 file whose section header table is itself a compiled resource stream: from section
// 2 on, each odd section header is an entry's 64-byte header and the next one the entry's data.
// When `all_named` is set, every entry header's section is named ".gauge_resources" and spans
// the whole stream, so a reader that parses each such section parses the table once for each
// (half the headers, each time with half the headers as resources). Otherwise only the first
// is, and the stream it spans ends at the second entry with an error.
inline Bytes elf_sections_over_their_own_table(size_t size, bool all_named) {
  constexpr size_t entry = 64;
  std::string names(64, '\0');  // appended, not added: GCC 12 misreads the sum's bounds
  names += ".gauge_resources";
  const size_t strings = 64, table = 192;
  size_t count = std::max<size_t>(7, (size - table) / entry);
  if (count % 2 == 0) --count;  // the null section, the names, the marker, then header and data pairs
  Bytes b(table + entry * count, 0);
  b[0] = 0x7F, b[1] = 'E', b[2] = 'L', b[3] = 'F', b[4] = 2, b[5] = 1, b[6] = 1;
  write_u16(b, 16, 3);   // a shared object
  write_u16(b, 18, 62);  // x86-64
  write_u64(b, 40, table);
  write_u16(b, 58, 64);
  write_u16(b, 60, static_cast<uint16_t>(count < 0xFF00 ? count : 0));
  if (count >= 0xFF00) write_u64(b, table + 32, count);  // a large count is kept in section 0
  write_u16(b, 62, 1);                                   // section 1 names the sections
  std::copy(names.begin(), names.end(), b.begin() + strings);
  const size_t name_table = table + entry;
  write_u32(b, name_table + 4, 3);  // a string table
  write_u64(b, name_table + 24, strings);
  write_u64(b, name_table + 32, names.size() + 1);
  const uint64_t stream = table + 2 * entry, stream_size = entry * (count - 2);
  // Section 2, the stream's empty marker entry: data size (its name) 0, header size (its type) 64.
  write_u32(b, stream + 4, 64);
  write_u32(b, stream + 8, 0x0000FFFF);
  write_u32(b, stream + 12, 0x0000FFFF);
  for (size_t k = 3; k + 1 < count; k += 2) {
    const size_t at = table + entry * k;
    const bool named = all_named || k == 3;
    write_u32(b, at, named ? 64 : 0);  // the name ".gauge_resources", and the data size
    write_u32(b, at + 4, 64);          // an unknown section type, and the header size
    write_u32(b, at + 8, 0x0002FFFF);  // resource type 2
    write_u32(b, at + 12, 0xFFFF | static_cast<uint32_t>(k) << 16);
    write_u64(b, at + 24, stream);
    write_u64(b, at + 32, stream_size);
  }
  return b;
}

// A PE32 file of as many sections as fit (at most 65,535), all tiny and in ascending order,
// the last holding an import directory whose descriptors share one lookup table of imports by
// name, so that every import is looked up through the section table again.
inline Bytes pe_many_sections_shared_thunks(size_t size) {
  const size_t coff = 0x44, optional = coff + 20, sections_at = optional + 224;
  const size_t body_size = 8192;
  const size_t count = std::min<size_t>(65535, (size - sections_at - body_size) / 40);
  const size_t headers = (sections_at + 40 * count + 0x1FF) / 0x200 * 0x200;
  Bytes b(headers + body_size, 0);
  b[0] = 'M', b[1] = 'Z';
  write_u32(b, 0x3C, 0x40);
  b[0x40] = 'P', b[0x41] = 'E';
  write_u16(b, coff, 0x14C);
  write_u16(b, coff + 2, static_cast<uint16_t>(count));
  write_u16(b, coff + 16, 224);
  write_u16(b, coff + 18, 0x2102);
  write_u16(b, optional, 0x10B);
  write_u32(b, optional + 28, 0x10000000);
  write_u32(b, optional + 60, static_cast<uint32_t>(headers));
  write_u32(b, optional + 92, 16);
  const uint32_t first_rva = static_cast<uint32_t>((headers + 0xFFF) / 0x1000 * 0x1000);
  // Sections 0 .. count-2: 16 bytes of address space each, nothing in the file.
  for (size_t i = 0; i + 1 < count; ++i) {
    const size_t s = sections_at + 40 * i;
    b[s] = '.', b[s + 1] = 's';
    write_u32(b, s + 8, 16);
    write_u32(b, s + 12, first_rva + static_cast<uint32_t>(16 * i));
  }
  const uint32_t body_rva = first_rva + static_cast<uint32_t>(16 * (count - 1));
  const size_t last = sections_at + 40 * (count - 1);
  b[last] = '.', b[last + 1] = 'i';
  write_u32(b, last + 8, static_cast<uint32_t>(body_size));
  write_u32(b, last + 12, body_rva);
  write_u32(b, last + 16, static_cast<uint32_t>(body_size));
  write_u32(b, last + 20, static_cast<uint32_t>(headers));
  write_u32(b, optional + 56, body_rva + static_cast<uint32_t>(body_size));  // size of image
  write_u32(b, optional + 96 + 8, body_rva);                                 // import directory
  write_u32(b, optional + 96 + 12, static_cast<uint32_t>(body_size));
  // 100 descriptors, then the end; one lookup table of 800 imports, all naming one hint/name.
  const uint32_t descriptors = 100, thunks = 800;
  const uint32_t table = body_rva + 20 * (descriptors + 1), name = table + 4 * (thunks + 1);
  for (uint32_t d = 0; d < descriptors; ++d) {
    const size_t at = headers + 20 * d;
    write_u32(b, at, table);
    write_u32(b, at + 12, name + 2);  // the library name: the import's name
    write_u32(b, at + 16, table);
  }
  for (uint32_t t = 0; t < thunks; ++t) write_u32(b, headers + (table - body_rva) + 4 * t, name);
  const std::string text = "wsprintfA";
  std::copy(text.begin(), text.end(), b.begin() + static_cast<std::ptrdiff_t>(headers + (name - body_rva) + 2));
  return b;
}

// A PE32 file of headers (0x400 bytes) and one section of `body` bytes at RVA 0x1000, named
// "." and `name`, that data directory `directory` names (`directory_size` bytes at its start).
inline constexpr size_t one_section_headers = 0x400;
inline constexpr uint32_t one_section_rva = 0x1000;
inline Bytes pe_one_section(size_t body, char name, uint32_t characteristics, unsigned directory,
                            uint32_t directory_size) {
  const size_t coff = 0x44, optional = coff + 20, sections_at = optional + 224, headers = one_section_headers;
  const uint32_t rva = one_section_rva;
  Bytes b(headers + body, 0);
  b[0] = 'M', b[1] = 'Z';
  write_u32(b, 0x3C, 0x40);
  b[0x40] = 'P', b[0x41] = 'E';
  write_u16(b, coff, 0x14C);
  write_u16(b, coff + 2, 1);
  write_u16(b, coff + 16, 224);
  write_u16(b, coff + 18, 0x2102);
  write_u16(b, optional, 0x10B);
  write_u32(b, optional + 28, 0x10000000);
  write_u32(b, optional + 32, 0x1000);                                                         // section alignment
  write_u32(b, optional + 36, 0x200);                                                          // file alignment
  write_u32(b, optional + 56, rva + static_cast<uint32_t>((body + 0xFFF) / 0x1000 * 0x1000));  // size of image
  write_u32(b, optional + 60, static_cast<uint32_t>(headers));
  write_u32(b, optional + 92, 16);
  write_u32(b, optional + 96 + 8 * directory, rva);
  write_u32(b, optional + 100 + 8 * directory, directory_size);
  b[sections_at] = '.', b[sections_at + 1] = static_cast<uint8_t>(name);
  write_u32(b, sections_at + 8, static_cast<uint32_t>(body));
  write_u32(b, sections_at + 12, rva);
  write_u32(b, sections_at + 16, static_cast<uint32_t>(body));
  write_u32(b, sections_at + 20, static_cast<uint32_t>(headers));
  write_u32(b, sections_at + 36, characteristics);
  return b;
}

// A PE32 file whose one section is an export directory and an address table of as many
// functions as fit, each at the same address, and no names: each entry costs the file 4 bytes
// and a reader that makes a record and a list of names per function many times that.
inline Bytes pe_huge_export_table(size_t size) {
  const size_t headers = one_section_headers;
  const size_t body = std::max<size_t>(0x1000, (size - headers) / 0x200 * 0x200);
  const uint32_t rva = one_section_rva, table = rva + 40;
  const uint32_t count = static_cast<uint32_t>((body - 40) / 4);
  Bytes b = pe_one_section(body, 'e', 0x40000040, 0, 40);  // initialised data, readable; the export directory
  write_u32(b, headers + 16, 1);                           // ordinal base
  write_u32(b, headers + 20, count);                       // functions
  write_u32(b, headers + 28, table);                       // the address table
  for (uint32_t i = 0; i < count; ++i) write_u32(b, headers + 40 + 4 * size_t{i}, rva);
  return b;
}

// A PE32 file whose one section is its own base relocation table: blocks of 4 KB, one for each
// page of the section, each of 2,043 HIGHLOW entries (the words at every second byte of the page
// up to 4,086) and one ABSOLUTE entry of padding. Two bytes of the file make each relocation.
inline constexpr uint32_t huge_relocations_per_block = 2043;
inline Bytes pe_huge_relocation_table(size_t size) {
  const size_t headers = one_section_headers, block = 0x1000;
  const size_t body = std::max<size_t>(block, (size - headers) / block * block);
  // Initialised data, discardable, readable; the base relocation directory.
  Bytes b = pe_one_section(body, 'r', 0x42000040, 5, static_cast<uint32_t>(body));
  for (size_t at = 0; at < body; at += block) {
    write_u32(b, headers + at, one_section_rva + static_cast<uint32_t>(at));  // the page
    write_u32(b, headers + at + 4, static_cast<uint32_t>(block));
    for (uint32_t e = 0; e < huge_relocations_per_block; ++e)
      write_u16(b, headers + at + 8 + 2 * e, static_cast<uint16_t>(0x3000 | (2 * e)));
  }
  return b;
}

}  // namespace crafted
