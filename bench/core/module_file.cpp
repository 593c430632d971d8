// Reads a module file as data: every offset and size taken from the file is checked against
// the bytes actually there before it is used, and every fault becomes one BenchError line.
#include "bench/core/module_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "bench/core/bench_error.h"

namespace bench {
namespace {

using Bytes = std::span<const uint8_t>;

// Messages thrown here carry no file name; parse_module_file and parse_res_stream catch them and
// put their own prefix in front. Being [[noreturn]], it can end a function such as from_rva that
// has no value to return.
[[noreturn]] void fail(const std::string& message) { throw BenchError(message); }

// Takes the low four bits each turn and inserts their digit at the front, so 0x1F yields 'f', then
// '1', giving "0x1f". The test comes after the body so that zero still gives one digit, "0x0".
std::string hex(uint64_t value) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  do {
    text.insert(text.begin(), digits[value & 15]);
    value >>= 4;
  } while (value != 0);
  return "0x" + text;
}

// Names taken from a file may hold anything; keep error messages on one printable line.
std::string printable(const std::string& text) {
  std::string out;
  // The loop variable is unsigned so that bytes from 0x80 up compare as large values and pass
  // through, which keeps UTF-8 names intact; with a signed char they would be below 0x20 and turn
  // into '?'.
  for (unsigned char c : text) out += (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
  return out;
}

// Whether [offset, offset + length) lies within `size` bytes, without overflow.
bool fits(uint64_t size, uint64_t offset, uint64_t length) {
  // The subtraction runs only once offset <= size holds, so it cannot wrap. With size 10 and
  // offset 8, a length of 2 fits and 3 does not; a zero length fits even at offset 10.
  return offset <= size && length <= size - offset;
}

// Whether `count` elements of `width` bytes from `offset` lie within `size` bytes.
bool fits_array(uint64_t size, uint64_t offset, uint64_t count, uint64_t width) {
  // Dividing the space left avoids forming count * width, which could overflow. The division
  // rounds down, so a partial element does not count: 20 bytes left hold two elements of width 8,
  // not three. The width must not be zero.
  return offset <= size && count <= (size - offset) / width;
}

// Rounds up to a multiple of 4: 33 gives 36, and 36 stays 36. The result may lie up to 3 bytes
// past the end of the data, so callers compare or clamp it before reading there.
uint64_t align4(uint64_t value) { return (value + 3) & ~uint64_t{3}; }

// Names and entries copied out of a file are charged against its size. In a sound file each has
// bytes of its own, so the charge stays within the file; tables that point again and again at
// the same bytes would make the result grow with the square of the file's size.
void spend(uint64_t& left, uint64_t bytes, const char* what) {
  // Comparing before subtracting keeps the unsigned budget from wrapping round to a huge value,
  // which would switch the limit off.
  if (bytes > left) {
    fail(std::string("malformed: the ") + what + " overlap (more is read through them than the file holds)");
  }
  left -= bytes;
}

// Little-endian reads; the caller has checked the bounds.
uint16_t get16(Bytes b, uint64_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
// Each byte is widened to 32 unsigned bits before the shift; left as a promoted int, a top byte of
// 0x80 or more would be shifted into the sign bit.
uint32_t get32(Bytes b, uint64_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}
uint64_t get64(Bytes b, uint64_t at) { return get32(b, at) | uint64_t{get32(b, at + 4)} << 32; }

// Writes one to four bytes by the size of the code point: U+00E9 becomes 0xC3 0xA9. It does not
// test for surrogates, so utf8_from_utf16 has to replace or combine them first.
void append_utf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code >> 18);
    out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// `units` UTF-16 code units from `at`, as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf8_from_utf16(Bytes b, uint64_t at, uint64_t units) {
  std::string out;
  for (uint64_t i = 0; i < units; ++i) {
    uint32_t unit = get16(b, at + 2 * i);
    // The test on i + 1 keeps the look ahead inside the units the caller has checked, so a high
    // surrogate in last place counts as unpaired.
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units) {
      const uint32_t low = get16(b, at + 2 * (i + 1));
      if (low >= 0xDC00 && low < 0xE000) {
        // Each half of the pair carries ten bits: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600. The extra increment steps over the low half, which would otherwise be
        // read again as an unpaired surrogate.
        append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    // Only the one unpaired unit is replaced; the unit after it is decoded on its own in the next
    // turn, so no valid text is lost.
    append_utf8(out, unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
  }
  return out;
}

// The number of UTF-16 units before a terminating zero unit within [at, end), or nothing if
// there is no terminator there.
std::optional<uint64_t> utf16_length(Bytes b, uint64_t at, uint64_t end) {
  // The condition asks for a whole unit before `end`, so an odd last byte is never read as half of
  // one. A start at or past `end` finds nothing.
  for (uint64_t units = 0; at + 2 * units + 2 <= end; ++units) {
    if (get16(b, at + 2 * units) == 0) return units;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Compiled .res stream

struct ResName {
  // Which of the two counts is told by the name alone: if it is empty, the identifier holds. A
  // zero-length string therefore reads the same as identifier 0.
  uint32_t id = 0;
  std::string name{};
};

// A resource type or name field: 0xFFFF and a 16-bit identifier, or a terminated UTF-16 string.
ResName read_res_name(Bytes header, uint64_t& at, const std::string& entry, const char* what) {
  if (!fits(header.size(), at, 2)) fail(entry + ": " + what + " lies past the end of the header");
  if (get16(header, at) == 0xFFFF) {
    // The identifier after the 0xFFFF marker needs two more bytes than the check above has
    // covered.
    if (!fits(header.size(), at, 4)) fail(entry + ": " + what + " lies past the end of the header");
    ResName name{.id = get16(header, at + 2)};
    // `at` is moved past the field here and at the end of the string case, so the caller's second
    // call starts at the name that follows the type.
    at += 4;
    return name;
  }
  const auto units = utf16_length(header, at, header.size());
  if (!units) fail(entry + ": " + what + " name is not terminated within the header");
  ResName name{.name = utf8_from_utf16(header, at, *units)};
  // The added unit is the terminator: a two-letter name takes 6 bytes.
  at += 2 * (*units + 1);
  return name;
}

// Walks the entries in order, each a header, its data and padding to 4 bytes. ElfReader uses it
// for its resource section and parse_res_stream for a stream on its own; both add context to the
// errors, whose offsets count from the start of the stream.
std::vector<FileResource> read_res_stream(Bytes bytes) {
  // The sum is 8 bytes of sizes, 4 for each of the two identifiers and 16 for the fixed fields.
  constexpr uint64_t minimum_header = 32;  // sizes, two identifiers and the fixed fields
  std::vector<FileResource> resources;
  if (bytes.empty()) fail("empty resource stream");
  // Each turn moves on by at least the 32-byte minimum header, so the loop must end. Padding after
  // the last entry may be absent: if the data ends at 37 in a 37-byte stream, pos becomes 40 and
  // the loop stops.
  for (uint64_t pos = 0; pos < bytes.size(); pos = align4(pos)) {
    const std::string entry = "entry at offset " + hex(pos);
    if (!fits(bytes.size(), pos, 8)) fail(entry + ": its sizes lie past the end of the stream");
    const uint32_t data_size = get32(bytes, pos);
    const uint32_t header_size = get32(bytes, pos + 4);
    if (header_size < minimum_header) {
      fail(entry + ": header size " + std::to_string(header_size) + " is below " +
           std::to_string(minimum_header));
    }
    if (!fits(bytes.size(), pos, header_size)) fail(entry + ": header runs past the end of the stream");
    // Cutting the header out makes header_size the limit for both names and the fixed fields, so a
    // name without a terminator cannot run on into the data.
    const Bytes header = bytes.subspan(pos, header_size);
    uint64_t at = 8;
    ResName type = read_res_name(header, at, entry, "type");
    ResName name = read_res_name(header, at, entry, "name");
    // Aligning within the header is the same as aligning within the stream, because pos is itself
    // a multiple of 4. With two identifiers `at` is already 16, and the language is read at 22.
    at = align4(at);
    if (!fits(header.size(), at, 16)) fail(entry + ": header is too short for its fields");
    const uint16_t language = get16(header, at + 6);
    // The data is found from the declared header size, not from where the fields ended, so a
    // header longer than its known fields is skipped correctly.
    const uint64_t data_start = pos + header_size;
    if (!fits(bytes.size(), data_start, data_size)) {
      fail(entry + ": its " + std::to_string(data_size) + " bytes of data run past the end of the stream");
    }
    // The first entry is checked but not stored, so a stream that holds nothing else gives an
    // empty list rather than an error.
    if (pos == 0) {
      // Every .res file opens with an empty entry of type 0 that marks the format.
      if (data_size != 0 || !type.name.empty() || type.id != 0) {
        fail("not a compiled resource stream: it does not open with the empty marker entry");
      }
    } else {
      const auto data = bytes.subspan(data_start, data_size);
      // Initialisers in braces run in order, so the empty() tests see the names before std::move
      // takes them. An entry with a name gets the number 0 beside it.
      resources.push_back(FileResource{.type = type.name.empty() ? type.id : 0,
                                       .id = name.name.empty() ? name.id : 0,
                                       .language = language,
                                       .name = std::move(name.name),
                                       .type_name = std::move(type.name),
                                       .data = {data.begin(), data.end()}});
    }
    pos = data_start + data_size;
  }
  return resources;
}

// ---------------------------------------------------------------------------------------------
// PE32

constexpr uint16_t pe32_magic = 0x10B;
constexpr uint16_t pe32_plus_magic = 0x20B;
// Positions in the optional header's table of data directories. A file may have a shorter table,
// which is why they are looked up through directory().
constexpr uint32_t directory_export = 0, directory_import = 1, directory_resource = 2,
                   directory_base_relocation = 5;

// An RVA of zero means the directory is absent; PeReader::read skips its table then.
struct DataDirectory {
  uint32_t rva = 0;
  uint32_t size = 0;
};

// Reads one PE32 image through a view, so the bytes must outlive the reader. read() must call
// read_headers first: it fills the sections, directories and header size that each RVA lookup
// depends on. An object serves for one read, since these lists and the copy budget are not reset.
class PeReader {
 public:
  explicit PeReader(Bytes file) : file_(file), copy_left_(file.size()) {}

  ModuleFile read() {
    ModuleFile module;
    module.format = ModuleFile::Format::pe32;
    read_headers(module);
    module.sections = sections_;
    // Only the RVA decides here, because the export tables have counts of their own and the import
    // tables end with a zero entry. Relocations also need the size, as nothing else says where
    // their blocks end.
    if (const auto d = directory(directory_export); d.rva != 0) module.exports = read_exports(d);
    if (const auto d = directory(directory_import); d.rva != 0) module.imports = read_imports(d);
    if (const auto d = directory(directory_base_relocation); d.rva != 0 && d.size != 0) {
      module.has_base_relocations = has_relocation_entries(d);
    }
    if (const auto d = directory(directory_resource); d.rva != 0) module.resources = read_resources(d);
    return module;
  }

 private:
  Bytes file_;
  std::vector<FileSection> sections_;
  std::vector<DataDirectory> directories_;
  uint32_t size_of_headers_ = 0;
  // One budget, starting at the file's size, for export names, import names, library names and
  // import lookup entries together. Resources have separate budgets inside read_resources.
  uint64_t copy_left_;

  DataDirectory directory(uint32_t index) const {
    return index < directories_.size() ? directories_[index] : DataDirectory{};
  }

  void read_headers(ModuleFile& module) {
    // The DOS header's 64 bytes include the four at 0x3C that are read next.
    if (file_.size() < 64) fail("truncated: the DOS header is incomplete");
    const uint32_t pe_offset = get32(file_, 0x3C);
    if (!fits(file_.size(), pe_offset, 4)) {
      fail("truncated: the PE header at " + hex(pe_offset) + " lies beyond the end of the file");
    }
    if (std::memcmp(file_.data() + pe_offset, "PE\0\0", 4) != 0) {
      fail("not a module: an MZ file without a PE signature");
    }
    // Widened to 64 bits, so that adding header sizes to an offset near the 32-bit limit cannot
    // wrap and pass a later check.
    const uint64_t coff = uint64_t{pe_offset} + 4;
    if (!fits(file_.size(), coff, 20)) fail("truncated: the COFF file header is incomplete");
    module.machine = get16(file_, coff);
    const uint16_t section_count = get16(file_, coff + 2);
    const uint16_t optional_size = get16(file_, coff + 16);
    module.characteristics = get16(file_, coff + 18);

    const uint64_t optional = coff + 20;
    // Just the magic is checked for and read first, so that a 64-bit image is reported as such
    // before PE32 sizes are applied to it.
    if (!fits(file_.size(), optional, 2)) fail("truncated: the optional header is incomplete");
    const uint16_t magic = get16(file_, optional);
    if (magic == pe32_plus_magic) fail("not a module: a 64-bit PE32+ image, not PE32");
    if (magic != pe32_magic) fail("not a module: unknown optional header magic " + hex(magic));
    // The fixed PE32 fields take 96 bytes, the last being the directory count at 92. Together with
    // the next check this covers the reads below.
    if (optional_size < 96) {
      fail("malformed: the optional header is " + std::to_string(optional_size) +
           " bytes, too short for PE32");
    }
    if (!fits(file_.size(), optional, optional_size)) fail("truncated: the optional header is incomplete");
    module.entry_point_rva = get32(file_, optional + 16);
    module.image_base = get32(file_, optional + 28);
    size_of_headers_ = get32(file_, optional + 60);
    const uint32_t directory_count = get32(file_, optional + 92);
    // The directories must fit inside the optional header, not merely in the file: with a size of
    // 224 there is room for (224 - 96) / 8 = 16 of them.
    if (!fits_array(optional_size, 96, directory_count, 8)) {
      fail("malformed: " + std::to_string(directory_count) +
           " data directories do not fit in the optional header");
    }
    for (uint32_t i = 0; i < directory_count; ++i) {
      const uint64_t at = optional + 96 + 8 * uint64_t{i};
      directories_.push_back({get32(file_, at), get32(file_, at + 4)});
    }

    // The section table starts where the declared optional header size ends, whatever the number
    // of directories.
    const uint64_t table = optional + optional_size;
    if (!fits_array(file_.size(), table, section_count, 40)) {
      fail("truncated: the section table is incomplete");
    }
    // from_rva later cuts its header range by this size without testing it against the file again.
    if (!fits(file_.size(), 0, size_of_headers_)) {
      fail("truncated: the headers (" + std::to_string(size_of_headers_) + " bytes) are incomplete");
    }
    for (uint32_t i = 0; i < section_count; ++i) {
      const uint64_t at = table + 40 * uint64_t{i};
      const char* name = reinterpret_cast<const char*>(file_.data() + at);
      // A name that fills all 8 bytes has no terminator, so the length is capped at 8.
      FileSection section{.name = std::string(name, strnlen(name, 8)),
                          .rva = get32(file_, at + 12),
                          .virtual_size = get32(file_, at + 8),
                          .file_offset = get32(file_, at + 20),
                          .file_size = get32(file_, at + 16),
                          .characteristics = get32(file_, at + 36)};
      // A section without file bytes may have any offset, so it is not tested. That is sound
      // because from_rva gives it an extent of zero and never uses the offset.
      if (section.file_size != 0 && !fits(file_.size(), section.file_offset, section.file_size)) {
        fail("truncated: section " + printable(section.name) + " (" + std::to_string(section.file_size) +
             " bytes at " + hex(section.file_offset) + ") lies outside the file");
      }
      sections_.push_back(std::move(section));
    }
  }

  // The bytes from `rva` to the end of what the file holds of the section (or headers) it is in.
  Bytes from_rva(uint32_t rva, const std::string& what) const {
    for (const auto& s : sections_) {
      // Bytes beyond the virtual size are not part of the section in memory, and bytes beyond the
      // file size are not in the file, so the smaller one limits it. A virtual size of zero falls
      // back to the file size.
      const uint32_t extent = s.virtual_size != 0 ? std::min(s.virtual_size, s.file_size) : s.file_size;
      // Subtracting instead of adding avoids overflow at the top of the address range. For a
      // section at RVA 0x1000 with 0x200 bytes at file offset 0x400, RVA 0x1010 gives offset 0x410
      // with 0x1F0 bytes left.
      if (rva >= s.rva && rva - s.rva < extent) {
        return file_.subspan(s.file_offset + (rva - s.rva), extent - (rva - s.rva));
      }
    }
    // In the headers an RVA equals the file offset. The range is cut at the lowest section RVA, so
    // that an address belonging to a section is not answered from the headers when its own section
    // has no bytes for it.
    uint32_t headers_end = size_of_headers_;
    for (const auto& s : sections_) headers_end = std::min(headers_end, s.rva);
    if (rva < headers_end) return file_.subspan(rva, headers_end - rva);
    fail("malformed: the " + what + " (RVA " + hex(rva) + ") lies outside the file");
  }

  // A length of zero still needs an RVA that lies in a section or the headers, since from_rva runs
  // first.
  Bytes at_rva(uint32_t rva, uint64_t length, const std::string& what) const {
    const Bytes bytes = from_rva(rva, what);
    if (length > bytes.size()) {
      fail("malformed: the " + what + " (" + std::to_string(length) + " bytes at RVA " + hex(rva) +
           ") runs past the end of its section");
    }
    return bytes.first(length);
  }

  Bytes array_at_rva(uint32_t rva, uint64_t count, uint64_t width, const std::string& what) const {
    // An empty table may have an RVA of zero or one that leads nowhere, as in exports by ordinal
    // only, so it is not looked up.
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
    // The terminator is charged too, so "abc" costs 4 and even an empty string costs 1; without
    // that, any number of references to empty strings would be free. The charge comes before the
    // copy is made.
    spend(copy_left_, static_cast<uint64_t>(end - bytes.begin()) + 1, plural);
    return std::string(bytes.begin(), end);
  }

  std::vector<FileExport> read_exports(DataDirectory d) {
    const Bytes dir = at_rva(d.rva, 40, "export directory");
    const uint32_t base = get32(dir, 16);
    const uint32_t function_count = get32(dir, 20);
    const uint32_t name_count = get32(dir, 24);
    const Bytes functions = array_at_rva(get32(dir, 28), function_count, 4, "export address table");
    const Bytes names = array_at_rva(get32(dir, 32), name_count, 4, "export name table");
    const Bytes indices = array_at_rva(get32(dir, 36), name_count, 2, "export ordinal table");

    // Names are gathered by function first, because the name table has its own order and may give
    // one function several names. The size is bounded, as an address table of function_count
    // entries has already been found in the file.
    std::vector<std::vector<std::string>> names_of(function_count);
    for (uint32_t i = 0; i < name_count; ++i) {
      // The ordinal table holds indexes into the address table, without the ordinal base added.
      const uint16_t index = get16(indices, 2 * uint64_t{i});
      if (index >= function_count) {
        fail("malformed: export name " + std::to_string(i) + " refers to function " + std::to_string(index) +
             " of " + std::to_string(function_count));
      }
      names_of[index].push_back(string_at_rva(get32(names, 4 * uint64_t{i}), "export name", "export names"));
    }
    std::vector<FileExport> exports;
    for (uint32_t i = 0; i < function_count; ++i) {
      const uint32_t rva = get32(functions, 4 * uint64_t{i});
      if (rva == 0) continue;  // an unused ordinal
      // An export with no name gets one empty name, so the loop below still produces its entry. A
      // function with two names produces two entries with the same ordinal and RVA.
      if (names_of[i].empty()) names_of[i].emplace_back();
      for (auto& name : names_of[i]) {
        // The index counts from the base: with base 5, the third function has ordinal 5 + 2 = 7.
        exports.push_back({.name = std::move(name), .ordinal = base + i, .rva = rva});
      }
    }
    return exports;
  }

  // Reads 20-byte descriptors up to the all-zero one; the directory's size is not used. Running
  // out of section ends in an error from at_rva, and each descriptor spends at least one byte of
  // the budget for its library name.
  std::vector<FileImport> read_imports(DataDirectory d) {
    std::vector<FileImport> imports;
    for (uint64_t k = 0;; ++k) {
      const Bytes descriptor = at_rva(static_cast<uint32_t>(d.rva + 20 * k), 20, "import directory");
      if (std::all_of(descriptor.begin(), descriptor.end(), [](uint8_t b) { return b == 0; })) break;
      const std::string library =
          string_at_rva(get32(descriptor, 12), "import library name", "import library names");
      // If a descriptor has no lookup table, the address table named at 16 is read instead; in a
      // file that has not been bound it holds the same entries.
      const uint32_t lookup = get32(descriptor, 0) != 0 ? get32(descriptor, 0) : get32(descriptor, 16);
      const Bytes thunks = from_rva(lookup, "import lookup table");
      for (uint64_t j = 0;; ++j) {
        // The table's length is not stored, so it is read up to a zero entry, with the end of the
        // section as the limit.
        if (!fits(thunks.size(), 4 * j, 4)) {
          fail("malformed: the import lookup table of " + printable(library) + " is not terminated");
        }
        const uint32_t thunk = get32(thunks, 4 * j);
        if (thunk == 0) break;
        spend(copy_left_, 4, "import lookup tables");
        // The top bit marks an import by ordinal, kept in the low 16 bits: 0x80000011 becomes
        // "#17".
        if (thunk & 0x80000000u) {
          imports.push_back({library, "#" + std::to_string(thunk & 0xFFFF)});
        } else {
          // The name follows a two-byte hint. The hint has to be there, but its value is not used.
          at_rva(thunk, 2, "import hint");
          imports.push_back({library, string_at_rva(thunk + 2, "import name", "import names")});
        }
      }
    }
    return imports;
  }

  bool has_relocation_entries(DataDirectory d) const {
    const Bytes blocks = at_rva(d.rva, d.size, "base relocation directory");
    bool entries = false;
    // Fewer than 8 bytes at the end cannot hold a block header and are passed over without an
    // error.
    for (uint64_t at = 0; at + 8 <= blocks.size();) {
      const uint32_t block_size = get32(blocks, at + 4);
      // A block's size includes its 8-byte header. A smaller one would make the next block start
      // inside this header, and zero would keep the loop in place for ever.
      if (block_size < 8 || !fits(blocks.size(), at, block_size)) {
        fail("malformed: the base relocation block at offset " + hex(at) + " has size " +
             std::to_string(block_size));
      }
      // A block of exactly 8 bytes is a header without entries and does not count. The walk goes
      // on after the first entry is found, so that later blocks are checked as well.
      entries = entries || block_size > 8;
      at += block_size;
    }
    return entries;
  }

  // The resource tree: types, then identifiers, then languages whose entries name the data.
  // Offsets in it are relative to its root; each directory may be reached once only, which
  // rules out loops, and the data copied cannot exceed the file, as resources do not overlap.
  std::vector<FileResource> read_resources(DataDirectory d) const {
    // Holds what the three levels of the walk share: the visited offsets, the budgets and the
    // results. It calls back to the reader only for the data, whose addresses are RVAs and not
    // offsets in the tree.
    struct Walk {
      const PeReader& pe;
      Bytes area;
      std::set<uint32_t> visited;
      uint64_t entries_left;
      uint64_t data_left;
      uint64_t names_left;
      std::vector<FileResource> resources;

      // With the top bit set, the rest is the offset of a name stored as a 16-bit length and that
      // many UTF-16 units, with no terminator. Otherwise the word itself is the identifier.
      ResName entry_name(uint32_t raw) {
        if (!(raw & 0x80000000u)) return {.id = raw};
        const uint32_t at = raw & 0x7FFFFFFFu;
        if (!fits(area.size(), at, 2)) fail("malformed: a resource name lies outside the resource section");
        const uint16_t units = get16(area, at);
        if (!fits_array(area.size(), uint64_t{at} + 2, units, 2)) {
          fail("malformed: a resource name lies outside the resource section");
        }
        // The length word is charged with the text, so a name of 3 units costs 8 bytes.
        spend(names_left, 2 + 2 * uint64_t{units}, "resource names");
        return {.name = utf8_from_utf16(area, at + 2, units)};
      }

      // The (name, entry word) pairs of the directory at `at`.
      std::vector<std::pair<ResName, uint32_t>> directory(uint32_t at) {
        // Inserting and testing in one step rejects a directory reached from two parents as well
        // as a true loop.
        if (!visited.insert(at).second) {
          fail("malformed: the resource directory loops (the directory at offset " + hex(at) +
               " is reached twice)");
        }
        if (!fits(area.size(), at, 16)) {
          fail("malformed: a resource directory at offset " + hex(at) + " lies outside the resource section");
        }
        // Named entries and numbered entries have separate counts but lie in one run, so the
        // counts are added, in 64 bits.
        const uint64_t count = uint64_t{get16(area, at + 12)} + get16(area, at + 14);
        if (!fits_array(area.size(), uint64_t{at} + 16, count, 8)) {
          fail("malformed: the resource directory at offset " + hex(at) + " runs past its section");
        }
        // Different directory offsets can still cover the same bytes. An entry takes 8 bytes, so a
        // total above area.size() / 8 proves that some are shared.
        if (count > entries_left) fail("malformed: the resource directories overlap");
        entries_left -= count;
        std::vector<std::pair<ResName, uint32_t>> entries;
        for (uint64_t i = 0; i < count; ++i) {
          const uint64_t entry = at + 16 + 8 * i;
          entries.emplace_back(entry_name(get32(area, entry)), get32(area, entry + 4));
        }
        return entries;
      }

      // The top bit says that the word leads to a directory, and is removed to get the offset:
      // 0x80000018 gives 24.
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
              // Without the top bit the word is the offset of a 16-byte data entry, which begins
              // with the data's RVA and size.
              if (!fits(area.size(), data_word, 16)) {
                fail("malformed: a resource data entry lies outside the resource section");
              }
              const uint32_t rva = get32(area, data_word), size = get32(area, data_word + 4);
              const Bytes data = pe.at_rva(rva, size, "resource data");
              if (size > data_left) fail("malformed: the resource data entries overlap");
              data_left -= size;
              // The names are copied into each resource, so they are charged again here: a type
              // name with 50 resources under it is paid for 50 times, in UTF-8 bytes.
              spend(names_left, type.name.size() + name.name.size(), "resource names");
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
    // The area runs to the end of the section's bytes; the directory's own size is not applied as
    // a limit.
    const Bytes area = from_rva(d.rva, "resource directory");
    Walk walk{.pe = *this,
              .area = area,
              .visited = {},
              .entries_left = area.size() / 8,
              .data_left = file_.size(),
              .names_left = file_.size(),
              .resources = {}};
    walk.run();
    // A member of a local object is not moved on return by itself, so without std::move the whole
    // list would be copied.
    return std::move(walk.resources);
  }
};

// ---------------------------------------------------------------------------------------------
// ELF64

constexpr uint32_t sht_strtab = 3, sht_nobits = 8, sht_dynsym = 11;
constexpr uint16_t shn_undef = 0, shn_xindex = 0xFFFF;
constexpr uint8_t stb_global = 1, stb_weak = 2;
constexpr uint8_t stv_internal = 1, stv_hidden = 2;
const uint8_t elf_magic[4] = {0x7F, 'E', 'L', 'F'};
const char* const resource_section_name = ".gauge_resources";

// Offsets and sizes stay 64 bits wide here for the bounds checks. The name is filled in last, once
// the section holding the names is known.
struct ElfSection {
  std::string name{};
  uint32_t type = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
  uint32_t link = 0;
  uint64_t entry_size = 0;
};

// Reads one ELF64 file through a view that must outlive it. read_section_headers comes first,
// since exports and resources are both found through sections_; the four signature bytes are
// tested by parse_module_file before this runs.
class ElfReader {
 public:
  explicit ElfReader(Bytes file) : file_(file), copy_left_(file.size()) {}

  ModuleFile read() {
    ModuleFile module;
    module.format = ModuleFile::Format::elf64;
    // The 64 bytes cover the fixed-offset reads of the file header, both here and in
    // read_section_headers.
    if (file_.size() < 64) fail("truncated: the ELF header is incomplete");
    if (file_[4] != 2) fail("not a module: a 32-bit ELF file, not ELF64");
    if (file_[5] != 1) fail("not a module: a big-endian ELF file");
    module.machine = get16(file_, 18);
    read_section_headers();
    for (const auto& s : sections_) {
      module.sections.push_back({.name = s.name,
                                 .virtual_size = static_cast<uint32_t>(s.size),
                                 .file_offset = static_cast<uint32_t>(s.offset),
                                 .file_size = s.type == sht_nobits ? 0 : static_cast<uint32_t>(s.size)});
    }
    module.exports = read_dynamic_exports();
    for (const auto& s : sections_) {
      if (s.name != resource_section_name) continue;
      // The offset of a section without file bytes was not checked against the file, so it has to
      // be rejected before subspan uses it.
      if (s.type == sht_nobits) {
        fail(std::string("malformed: section ") + resource_section_name + " holds no bytes in the file");
      }
      // read_res_stream reports offsets within its own stream, so the section's name is added to
      // show what they are relative to.
      try {
        module.resources = read_res_stream(file_.subspan(s.offset, s.size));
      } catch (const BenchError& e) {
        fail(std::string("malformed: section ") + resource_section_name + ": " + e.what());
      }
    }
    return module;
  }

 private:
  Bytes file_;
  std::vector<ElfSection> sections_;
  uint64_t copy_left_;

  void read_section_headers() {
    const uint64_t table = get64(file_, 40);
    const uint16_t entry_size = get16(file_, 58);
    uint64_t count = get16(file_, 60);
    uint32_t names_index = get16(file_, 62);
    if (table == 0) fail("malformed: no section header table");
    if (entry_size != 64) fail("malformed: section header size " + std::to_string(entry_size) + ", not 64");
    // The first header is checked alone, before the count is known, because the count and the name
    // table index may have to be read from it.
    if (!fits(file_.size(), table, 64)) fail("truncated: the section header table lies outside the file");
    // Counts beyond 16 bits are kept in the first section header.
    if (count == 0) count = get64(file_, table + 32);
    // The marker value means that the index did not fit in 16 bits; the first header's link field
    // then holds it.
    if (names_index == shn_xindex) names_index = get32(file_, table + 40);
    if (!fits_array(file_.size(), table, count, 64)) {
      fail("truncated: the section header table lies outside the file");
    }
    for (uint64_t i = 0; i < count; ++i) {
      const uint64_t at = table + 64 * i;
      ElfSection s{.type = get32(file_, at + 4),
                   .offset = get64(file_, at + 24),
                   .size = get64(file_, at + 32),
                   .link = get32(file_, at + 40),
                   .entry_size = get64(file_, at + 56)};
      if (s.type != sht_nobits && !fits(file_.size(), s.offset, s.size)) {
        fail("truncated: section " + std::to_string(i) + " (" + std::to_string(s.size) + " bytes at " +
             hex(s.offset) + ") lies outside the file");
      }
      // ModuleFile gets sizes cut to 32 bits. Clamping first makes 0x100000010 appear as the
      // largest 32-bit value instead of 0x10; other sections are limited by the file instead.
      if (s.type == sht_nobits) s.size = std::min<uint64_t>(s.size, UINT32_MAX);
      sections_.push_back(s);
    }
    // This also catches a file whose section count is still zero, since no index is below it.
    if (names_index >= count) fail("malformed: the section name table index is out of range");
    const ElfSection names = sections_[names_index];
    if (names.type != sht_strtab) fail("malformed: the section name table is not a string table");
    // Names need a second pass, because the section that holds them may come anywhere in the
    // table.
    for (uint64_t i = 0; i < count; ++i) {
      sections_[i].name = string_in(names, get32(file_, table + 64 * i), "section name", "section names");
    }
  }

  // The table must be one with bytes in the file, as its range is used unchecked; both callers
  // ensure this by requiring a string table type.
  std::string string_in(const ElfSection& table, uint64_t at, const char* what, const char* plural) {
    const Bytes strings = file_.subspan(table.offset, table.size);
    // Equality is refused too, so there is at least one byte to search. An empty table therefore
    // fails even for offset 0.
    if (at >= strings.size()) fail(std::string("malformed: a ") + what + " lies outside its string table");
    const auto end = std::find(strings.begin() + at, strings.end(), uint8_t{0});
    if (end == strings.end()) fail(std::string("malformed: a ") + what + " is not terminated");
    spend(copy_left_, static_cast<uint64_t>(end - (strings.begin() + at)) + 1, plural);
    return std::string(strings.begin() + at, end);
  }

  std::vector<FileExport> read_dynamic_exports() {
    std::vector<FileExport> exports;
    for (const auto& symbols : sections_) {
      if (symbols.type != sht_dynsym) continue;
      if (symbols.entry_size != 24) {
        fail("malformed: dynamic symbol size " + std::to_string(symbols.entry_size) + ", not 24");
      }
      // The index is tested before it is used to look up the type.
      if (symbols.link >= sections_.size() || sections_[symbols.link].type != sht_strtab) {
        fail("malformed: the dynamic symbol table names no string table");
      }
      const ElfSection& strings = sections_[symbols.link];
      const Bytes table = file_.subspan(symbols.offset, symbols.size);
      for (uint64_t at = 24; at + 24 <= table.size(); at += 24) {  // entry 0 is the null symbol
        // The high half of this byte is the binding and the low half the symbol type: 0x12 is a
        // global function.
        const uint8_t binding = table[at + 4] >> 4;
        const uint8_t visibility = table[at + 5] & 3;
        const uint16_t section = get16(table, at + 6);
        // An undefined symbol is one the module needs from elsewhere, and a local one cannot be
        // linked against, so neither is an export.
        if (section == shn_undef || (binding != stb_global && binding != stb_weak)) continue;
        if (visibility == stv_internal || visibility == stv_hidden) continue;
        std::string name =
            string_in(strings, get32(table, at), "dynamic symbol name", "dynamic symbol names");
        // Symbols without a name are dropped, since the name is all that is recorded of an ELF
        // export.
        if (!name.empty()) exports.push_back({.name = std::move(name)});
      }
    }
    return exports;
  }
};

// Errors here name the path themselves, because read_module_file calls this outside the handler in
// parse_module_file that would add it.
std::vector<uint8_t> read_whole_file(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  // The form with an error code does not throw. Failures other than a missing file are left for
  // the open below, which reports the reason.
  const auto status = fs::status(path, error);
  if (status.type() == fs::file_type::not_found) throw BenchError(path + ": cannot read: no such file");
  // Tested before opening, since on some platforms a directory opens as a stream and only fails
  // when read.
  if (fs::is_directory(status)) throw BenchError(path + ": not a module: it is a directory");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw BenchError(path + ": cannot read: " + printable(std::strerror(errno)));
  std::vector<uint8_t> bytes;
  char buffer[65536];
  // The last block is usually short, which makes read() fail though bytes arrived; gcount() keeps
  // them. A file of 70000 bytes comes as 65536 and then 4464, and the next turn gets none and ends
  // the loop.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    bytes.insert(bytes.end(), buffer, buffer + in.gcount());
  }
  // Reaching the end sets other flags, so bad() tells a real read error from a normal finish.
  if (in.bad()) throw BenchError(path + ": cannot read: a read error");
  return bytes;
}

// One node of a version record: length, value length, type, key, value, then children.
struct VersionNode {
  // Both offsets, like `children`, count from the start of the whole record, because alignment is
  // reckoned from there. `end` does not include padding before the next node.
  uint64_t begin = 0, end = 0;
  std::string key{};
  Bytes value{};
  uint16_t type = 0;
  uint64_t children = 0;
};

// Parses one node and leaves its children to version_children. `limit` is the parent's end, or the
// record's size for the root, so no node can reach outside the one that contains it.
VersionNode read_version_node(Bytes b, uint64_t begin, uint64_t limit, const char* what) {
  const std::string where = std::string(what) + " at offset " + hex(begin);
  if (!fits(limit, begin, 6)) fail("truncated version record: the " + where + " is incomplete");
  VersionNode node{.begin = begin};
  const uint16_t length = get16(b, begin);
  const uint16_t value_length = get16(b, begin + 2);
  node.type = get16(b, begin + 4);
  // A length below 6 would end the node inside its own header, and zero would stop
  // version_children from moving on.
  if (length < 6) fail("malformed version record: the " + where + " has length " + std::to_string(length));
  if (!fits(limit, begin, length)) {
    fail("truncated version record: the " + where + " (" + std::to_string(length) +
         " bytes) runs past its end");
  }
  node.end = begin + length;
  const auto key_units = utf16_length(b, begin + 6, node.end);
  if (!key_units) fail("malformed version record: the key of the " + where + " is not terminated");
  node.key = utf8_from_utf16(b, begin + 6, *key_units);
  // The value starts at the next multiple of 4 after the key's terminator. For the root, a key of
  // 15 letters ends at 6 + 32 = 38, so the value is at 40.
  const uint64_t value_at = align4(begin + 6 + 2 * (*key_units + 1));
  // Type 1 is text, whose value length counts UTF-16 units; for other types it counts bytes.
  const uint64_t value_bytes = node.type == 1 ? 2 * uint64_t{value_length} : value_length;
  // Without a value the aligned position may lie past the node's end, so it is tested only when
  // there are bytes to read.
  if (value_bytes != 0 && !fits(node.end, value_at, value_bytes)) {
    fail("malformed version record: the value of the " + where + " runs past its end");
  }
  node.value = value_bytes != 0 ? b.subspan(value_at, value_bytes) : Bytes{};
  // Aligning can step past the end of a node without children. The clamp then makes `children`
  // equal to `end`, which version_children takes as an empty list.
  node.children = std::min(align4(value_at + value_bytes), node.end);
  return node;
}

std::vector<VersionNode> version_children(Bytes b, const VersionNode& parent, const char* what) {
  std::vector<VersionNode> children;
  for (uint64_t at = parent.children; at < parent.end;) {
    children.push_back(read_version_node(b, at, parent.end, what));
    // Siblings start at multiples of 4. Each node is at least 6 bytes long, so the offset grows,
    // and after the last one it may pass the parent's end, which stops the loop.
    at = align4(children.back().end);
  }
  return children;
}

std::string version_text(Bytes b, const VersionNode& node) {
  if (node.value.empty()) return {};
  // Turns the value's view back into an offset, so `b` must be the same span that the node was
  // read from.
  const uint64_t at = node.value.data() - b.data();
  const auto units = utf16_length(b, at, at + node.value.size());
  // Text ends at its first zero unit, or fills the whole value if there is none; halving the byte
  // count leaves out an odd last byte.
  return utf8_from_utf16(b, at, units ? *units : node.value.size() / 2);
}

}  // namespace

// Chooses the reader by the leading bytes and puts `name` before any BenchError from it, so the
// readers need not know which file they are reading.
ModuleFile parse_module_file(std::span<const uint8_t> bytes, const std::string& name) {
  try {
    if (bytes.empty()) fail("not a module: an empty file");
    ModuleFile module;
    if (bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'Z') {
      module = PeReader(bytes).read();
    } else if (bytes.size() >= 4 && std::equal(elf_magic, elf_magic + 4, bytes.begin())) {
      module = ElfReader(bytes).read();
    } else {
      fail("not a module: no PE or ELF signature");
    }
    module.path = name;
    return module;
  } catch (const BenchError& e) {
    throw BenchError(name + ": " + e.what());
  }
}

ModuleFile read_module_file(const std::string& path) {
  const std::vector<uint8_t> bytes = read_whole_file(path);
  return parse_module_file(bytes, path);
}

std::vector<FileResource> parse_res_stream(std::span<const uint8_t> bytes) {
  try {
    return read_res_stream(bytes);
  } catch (const BenchError& e) {
    throw BenchError(std::string("malformed resource stream: ") + e.what());
  }
}

// The name tests matter because a named resource is stored with number 0 and would otherwise match
// a search for 0. With no language given, the first match in file order wins. The pointer refers
// into `file` and is valid only as long as its resource list is unchanged.
const FileResource* find_resource(const ModuleFile& file, uint32_t type, uint32_t id,
                                  std::optional<uint32_t> language) {
  for (const auto& resource : file.resources) {
    if (resource.type == type && resource.id == id && resource.type_name.empty() && resource.name.empty() &&
        (!language || resource.language == *language)) {
      return &resource;
    }
  }
  return nullptr;
}

// Unlike the other entry points this adds no prefix to errors, so a caller that wants the file
// named has to add it.
VersionInfo parse_version_info(std::span<const uint8_t> bytes) {
  const VersionNode root = read_version_node(bytes, 0, bytes.size(), "version record");
  if (root.key != "VS_VERSION_INFO") {
    fail("malformed version record: its key is \"" + printable(root.key) + "\", not VS_VERSION_INFO");
  }
  VersionInfo info;
  // A record without fixed information is accepted and leaves these fields at their defaults.
  if (!root.value.empty()) {
    // The fixed part is thirteen 32-bit fields, 52 bytes, so this one test covers the reads below.
    if (root.value.size() != 52) {
      fail("malformed version record: the fixed file information is " + std::to_string(root.value.size()) +
           " bytes, not 52");
    }
    info.signature = get32(root.value, 0);
    info.struct_version = get32(root.value, 4);
    info.file_version_ms = get32(root.value, 8);
    info.file_version_ls = get32(root.value, 12);
    info.product_version_ms = get32(root.value, 16);
    info.product_version_ls = get32(root.value, 20);
    info.flags_mask = get32(root.value, 24);
    info.flags = get32(root.value, 28);
    info.file_os = get32(root.value, 32);
    info.file_type = get32(root.value, 36);
    info.file_subtype = get32(root.value, 40);
    info.file_date_ms = get32(root.value, 44);
    info.file_date_ls = get32(root.value, 48);
  }
  for (const auto& block : version_children(bytes, root, "version block")) {
    if (block.key == "StringFileInfo") {
      for (const auto& table : version_children(bytes, block, "string table")) {
        // Has to be noted before the key is added, after which the list is no longer empty.
        // Strings are kept from the first table only; later tables give just their key, though
        // their nodes are still parsed and checked.
        const bool first = info.string_tables.empty();
        info.string_tables.push_back(table.key);
        for (const auto& string : version_children(bytes, table, "version string")) {
          if (first) info.strings.push_back({string.key, version_text(bytes, string)});
        }
      }
    } else if (block.key == "VarFileInfo") {
      for (const auto& var : version_children(bytes, block, "version variable")) {
        if (var.key != "Translation") continue;
        // Each translation is a pair of 16-bit words, so a whole number of pairs keeps the reads
        // below within the value.
        if (var.value.size() % 4 != 0) {
          fail("malformed version record: the translation value is " + std::to_string(var.value.size()) +
               " bytes, not a multiple of 4");
        }
        for (uint64_t at = 0; at < var.value.size(); at += 4) {
          // The first word goes in the low half: the bytes 09 04 B0 04 give 0x04B00409.
          info.translations.push_back(get16(var.value, at) | uint32_t{get16(var.value, at + 2)} << 16);
        }
      }
    }
  }
  return info;
}

}  // namespace bench
