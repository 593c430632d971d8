// Files that are not sound modules: each must give one BenchError line that names the file and
// the fault, and none may make the reader crash or read beyond the file's bytes.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "bench/file/module_file.h"

#include "tests/support/module_file_test_support.h"
#include "tests/support/test_paths.h"

namespace {

using module_file_test::bench_error_of;
using module_file_test::get16;
using module_file_test::get32;
using module_file_test::put16;
using module_file_test::put32;
using module_file_test::put64;
using Bytes = std::vector<uint8_t>;

const Bytes& dravel_bytes() {
  static const Bytes bytes = module_file_test::read_bytes(test_paths::module_path("Dravel"));
  return bytes;
}

Bytes prefix(size_t length) { return Bytes(dravel_bytes().begin(), dravel_bytes().begin() + length); }

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

void expect_one_line_naming(const std::string& message, const std::string& name, const std::string& fault,
                            const std::string& context) {
  EXPECT_EQ(message.rfind(name + ": ", 0), 0u) << context << ": the message does not start with the file: " << message;
  EXPECT_NE(message.find(fault), std::string::npos) << context << ": expected \"" << fault << "\" in: " << message;
  EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << context << ": not one line: " << message;
}

// The file offsets of the header boundaries of the real module, where a cut file ends in
// between two structures.
std::vector<size_t> header_boundaries() {
  const Bytes& b = dravel_bytes();
  const bench::ModuleFile file = bench::parse_module_file(b, "Dravel");
  std::vector<size_t> at;
#if defined(_WIN32)
  const size_t pe = get32(b, 0x3C), optional = pe + 24, table = optional + get16(b, pe + 20);
  at = {1, 2, 63, 64, pe, pe + 4, pe + 23, pe + 24, optional + 96, table, table + 40 * file.sections.size()};
#else
  const size_t table = static_cast<size_t>(get32(b, 40)), count = get16(b, 60);
  at = {3, 4, 16, 63, 64, table, table + 64, table + 64 * count - 1};
#endif
  for (const auto& s : file.sections) {
    if (s.file_size == 0) continue;
    at.push_back(s.file_offset);
    at.push_back(s.file_offset + s.file_size - 1);
  }
  return at;
}

struct BadFile {
  std::string what;
  std::string file_name;
  std::function<void(const std::filesystem::path&)> make;  // absent: the file does not exist
  std::string fault;                                       // expected in the message
};

void write(const std::filesystem::path& path, const Bytes& bytes) { module_file_test::write_bytes(path, bytes); }

std::vector<BadFile> bad_files() {
  Bytes mz_stub(128, 0);
  mz_stub[0] = 'M', mz_stub[1] = 'Z';
  put32(mz_stub, 0x3C, 0x40);
  const std::string dos_text = "This program cannot be run in DOS mode.";
  std::copy(dos_text.begin(), dos_text.end(), mz_stub.begin() + 0x40);
  Bytes elf32 = prefix(64);
  elf32[0] = 0x7F, elf32[1] = 'E', elf32[2] = 'L', elf32[3] = 'F', elf32[4] = 1;

  std::vector<BadFile> cases = {
      {"missing", "missing.dll", nullptr, "no such file"},
      {"a directory", "folder.dll", [](const auto& p) { std::filesystem::create_directory(p); }, "directory"},
      {"empty", "empty.dll", [](const auto& p) { write(p, {}); }, "empty file"},
      {"text", "notes.dll", [](const auto& p) { write(p, bytes_of("LIBRARY Dravel\nEXPORTS\n")); },
       "not a module: no PE or ELF signature"},
      {"MZ alone", "mz.dll", [](const auto& p) { write(p, bytes_of("MZ")); }, "truncated"},
      {"MZ without PE", "dos.exe", [=](const auto& p) { write(p, mz_stub); }, "without a PE signature"},
      {"32-bit ELF", "elf32.so", [=](const auto& p) { write(p, elf32); }, "32-bit"},
  };
  const size_t signature = dravel_bytes()[0] == 'M' ? 2 : 4;
  for (size_t length : header_boundaries()) {
    cases.push_back({"first " + std::to_string(length) + " bytes", "cut_" + std::to_string(length) + ".dll",
                     [=](const auto& p) { write(p, prefix(length)); },
                     length < signature ? "not a module" : "truncated"});
  }
  return cases;
}

TEST(BadModuleFile, EachFaultIsOneLineNamingTheFile) {
  const module_file_test::ScratchDir dir;
  for (const BadFile& bad : bad_files()) {
    const std::string path = (dir.path() / bad.file_name).string();
    if (bad.make) bad.make(path);
    const std::string message = bench_error_of([&] { bench::read_module_file(path); }, bad.what);
    expect_one_line_naming(message, path, bad.fault, bad.what);
  }
}

// The real module cut short, from nothing to one byte short, is refused as truncated, and the
// reader never looks past the bytes it was given: every cut in the headers and around each
// header and section boundary, and a stride of cuts through the sections' bulk.
TEST(BadModuleFile, EveryCutOfTheModuleIsRefused) {
  const Bytes& whole = dravel_bytes();
  module_file_test::GuardedBuffer buffer(whole.size());
  const size_t signature = whole[0] == 'M' ? 2 : 4;
  size_t failures = 0;
  for (size_t length : module_file_test::cut_lengths(whole.size(), header_boundaries())) {
    if (failures >= 5) break;
    const auto bytes = buffer.place(std::span(whole).first(length));
    const std::string context = "prefix of " + std::to_string(length) + " bytes";
    const std::string message = bench_error_of([&] { bench::parse_module_file(bytes, "Dravel"); }, context);
    const std::string fault = length == 0 ? "empty" : length < signature ? "no PE or ELF signature" : "truncated";
    expect_one_line_naming(message, "Dravel", fault, context);
    if (::testing::Test::HasFailure()) ++failures;
  }
  EXPECT_NO_THROW(bench::parse_module_file(buffer.place(whole), "Dravel"));
}

struct Corruption {
  std::string what;
  std::function<void(Bytes&)> apply;
  std::string fault;
};

#if defined(_WIN32)
// Structures of the real DLL located through its headers, for the corruptions below.
struct PeLayout {
  size_t pe = 0, directories = 0, section_table = 0;
  size_t rsrc_offset = 0, rsrc_rva = 0;
  uint32_t writable_end = 0;  // the end of the writable section's bytes, as an RVA

  static PeLayout of(const Bytes& b) {
    PeLayout l;
    l.pe = get32(b, 0x3C);
    l.directories = l.pe + 24 + 96;
    l.section_table = l.pe + 24 + get16(b, l.pe + 20);
    l.rsrc_rva = l.rva(b, 2);
    l.rsrc_offset = l.file_offset(b, static_cast<uint32_t>(l.rsrc_rva));
    for (size_t i = 0; i < get16(b, l.pe + 6); ++i) {
      const size_t s = l.section_table + 40 * i;
      if (get32(b, s + 36) & 0x80000000) l.writable_end = get32(b, s + 12) + get32(b, s + 8);
    }
    return l;
  }
  size_t directory(int index) const { return directories + 8 * index; }
  uint32_t rva(const Bytes& b, int index) const { return get32(b, directory(index)); }
  size_t file_offset(const Bytes& b, uint32_t rva) const {
    for (size_t i = 0; i < get16(b, pe + 6); ++i) {
      const size_t s = section_table + 40 * i;
      const uint32_t start = get32(b, s + 12), size = get32(b, s + 16);
      if (rva >= start && rva < start + size) return get32(b, s + 20) + (rva - start);
    }
    throw std::runtime_error("RVA in no section");
  }
  // The file offset of the first entry of the first subdirectory of the resource root.
  size_t first_name_entry(const Bytes& b) const {
    const uint32_t type_directory = get32(b, rsrc_offset + 16 + 4) & 0x7FFFFFFF;
    return rsrc_offset + type_directory + 16;
  }
};

std::vector<Corruption> corruptions() {
  const PeLayout l = PeLayout::of(dravel_bytes());
  const size_t exports = l.file_offset(dravel_bytes(), l.rva(dravel_bytes(), 0));
  return {
      {"PE header offset far beyond the file", [=](Bytes& b) { put32(b, 0x3C, 0x7FFFFFF0); }, "PE header"},
      {"PE32+ magic", [=](Bytes& b) { put16(b, l.pe + 24, 0x20B); }, "PE32+"},
      {"data directory count beyond the optional header", [=](Bytes& b) { put32(b, l.pe + 24 + 92, 0x40000000); },
       "data directories"},
      {"section data beyond the file", [=](Bytes& b) { put32(b, l.section_table + 20, 0x7FFF0000); },
       "truncated: section"},
      {"export directory pointer outside the file", [=](Bytes& b) { put32(b, l.directory(0), 0x7FFFFF00); },
       "export directory"},
      {"export name count beyond its section", [=](Bytes& b) { put32(b, exports + 24, 0x10000000); },
       "export name table"},
      {"export address table beyond its section", [=](Bytes& b) { put32(b, exports + 20, 0x40000000); },
       "export address table"},
      {"export name naming a function that does not exist", [=](Bytes& b) { put32(b, exports + 20, 1); },
       "refers to function"},
      {"import directory cut by its section end",
       [=](Bytes& b) {
         put32(b, l.directory(1), l.writable_end - 8);
         put32(b, l.directory(1) + 4, 20);
       },
       "import directory"},
      {"base relocation block of size 0", [=](Bytes& b) { put32(b, l.file_offset(b, l.rva(b, 5)) + 4, 0); },
       "base relocation block"},
      {"resource name directory pointing back to the root",
       [=](Bytes& b) { put32(b, l.first_name_entry(b) + 4, 0x80000000); }, "loops"},
      {"resource type directory pointing to itself", [=](Bytes& b) { put32(b, l.rsrc_offset + 16 + 4, 0x80000000); },
       "loops"},
      {"resource directory with more entries than its section holds",
       [=](Bytes& b) { put16(b, l.rsrc_offset + 14, 0xFFFF); }, "runs past"},
      {"resource name string outside the section", [=](Bytes& b) { put32(b, l.first_name_entry(b), 0xFFFFFFF0); },
       "resource name"},
      {"resource type entry naming data", [=](Bytes& b) { put32(b, l.rsrc_offset + 16 + 4, 0x10); },
       "names data, not a directory"},
  };
}
#else
// Structures of the real shared object located through its headers.
struct ElfLayout {
  size_t table = 0;
  std::map<std::string, size_t> headers;  // section name -> file offset of its section header

  static ElfLayout of(const Bytes& b) {
    ElfLayout l;
    l.table = get32(b, 40);
    const size_t count = get16(b, 60), names = l.table + 64 * get16(b, 62);
    const size_t strings = get32(b, names + 24);
    for (size_t i = 0; i < count; ++i) {
      const size_t header = l.table + 64 * i;
      l.headers[reinterpret_cast<const char*>(b.data() + strings + get32(b, header))] = header;
    }
    return l;
  }
  size_t header(const std::string& name) const { return headers.at(name); }
  size_t data(const Bytes& b, const std::string& name) const { return get32(b, header(name) + 24); }
  // The file offset of the first defined global dynamic symbol, an export.
  size_t first_export_symbol(const Bytes& b) const {
    const size_t symbols = data(b, ".dynsym"), end = symbols + get32(b, header(".dynsym") + 32);
    for (size_t at = symbols + 24; at < end; at += 24) {
      if (b[at + 4] >> 4 == 1 && get16(b, at + 6) != 0) return at;
    }
    throw std::runtime_error("no exported symbol");
  }
};

std::vector<Corruption> corruptions() {
  const ElfLayout l = ElfLayout::of(dravel_bytes());
  return {
      {"section header table far beyond the file", [=](Bytes& b) { put64(b, 40, 0x7FFFFFFF0000); },
       "section header table"},
      {"section count beyond the file", [=](Bytes& b) { put16(b, 60, 0xFFF0); }, "section header table"},
      {"section name table index out of range", [=](Bytes& b) { put16(b, 62, 0xFFF0); }, "section name table"},
      {"dynamic symbols beyond the file", [=](Bytes& b) { put64(b, l.header(".dynsym") + 24, 0x7FFFFFFF0000); },
       "truncated: section"},
      {"dynamic symbols naming no string table", [=](Bytes& b) { put32(b, l.header(".dynsym") + 40, 0xFFFF); },
       "names no string table"},
      {"dynamic symbol name outside its string table",
       [=](Bytes& b) { put32(b, l.first_export_symbol(b), 0x7FFFFFFF); }, "dynamic symbol name"},
      {"resource stream without its opening empty entry", [=](Bytes& b) { put32(b, l.data(b, ".gauge_resources"), 4); },
       ".gauge_resources"},
      {"resource section marked as holding no file bytes",
       [=](Bytes& b) {
         put32(b, l.header(".gauge_resources") + 4, 8);
         put64(b, l.header(".gauge_resources") + 24, b.size());
         put64(b, l.header(".gauge_resources") + 32, 0x7FFFFFFF0000);
       },
       ".gauge_resources"},
      {"resource data running past the section",
       [=](Bytes& b) { put32(b, l.data(b, ".gauge_resources") + 32, 0x7FFFFFFF); }, "run past the end"},
  };
}
#endif

// Each corruption is read from a real file, and parsed once more from memory that ends at an
// unreadable page, so that a read beyond the file faults.
TEST(BadModuleFile, CorruptedTablesAreRefused) {
  const module_file_test::ScratchDir dir;
  module_file_test::GuardedBuffer buffer(dravel_bytes().size());
  int n = 0;
  for (const Corruption& c : corruptions()) {
    Bytes bytes = dravel_bytes();
    c.apply(bytes);
    const std::string path = (dir.path() / ("corrupt_" + std::to_string(n++) + ".module")).string();
    module_file_test::write_bytes(path, bytes);
    const std::string message = bench_error_of([&] { bench::read_module_file(path); }, c.what);
    expect_one_line_naming(message, path, c.fault, c.what);
    const auto guarded = buffer.place(bytes);
    const std::string again = bench_error_of([&] { bench::parse_module_file(guarded, "Dravel"); }, c.what);
    EXPECT_EQ(again, "Dravel" + message.substr(path.size())) << c.what;
  }
}

// Small files whose tables point again and again at the same bytes: several import descriptors
// sharing one lookup table, export names or resource directory entries sharing one string, ELF
// section headers sharing one name. Read naively, each yields names and entries growing with
// the square of the file's size (a 5 KB file, 40 000 imports), so past the file's own size they
// are refused; a little sharing, as in the first row of each pair, is still read.
Bytes& append16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v)), b.push_back(static_cast<uint8_t>(v >> 8));
  return b;
}
Bytes& append32(Bytes& b, uint32_t v) { return append16(append16(b, v & 0xFFFF), v >> 16); }

// A PE32 file with one section at RVA 0x1000 (file offset 0x200) holding `body`; data directory
// `directory` points at the start of the section.
constexpr uint32_t section_rva = 0x1000;
constexpr int export_directory = 0, import_directory = 1, resource_directory = 2;
Bytes pe_file(Bytes body, int directory) {
  while (body.size() % 4 != 0) body.push_back(0);
  Bytes b(0x200, 0);
  b[0] = 'M', b[1] = 'Z';
  put32(b, 0x3C, 0x40);
  const size_t coff = 0x44, optional = coff + 20, section = optional + 224;
  b[0x40] = 'P', b[0x41] = 'E';
  put16(b, coff, 0x14C);
  put16(b, coff + 2, 1);     // one section
  put16(b, coff + 16, 224);  // optional header size
  put16(b, coff + 18, 0x2102);
  put16(b, optional, 0x10B);
  put32(b, optional + 28, 0x10000000);  // image base
  put32(b, optional + 60, 0x200);       // size of headers
  put32(b, optional + 92, 16);          // data directories
  put32(b, optional + 96 + 8 * directory, section_rva);
  put32(b, optional + 96 + 8 * directory + 4, static_cast<uint32_t>(body.size()));
  std::copy_n(".data", 5, b.begin() + section);
  put32(b, section + 8, static_cast<uint32_t>(body.size()));
  put32(b, section + 12, section_rva);
  put32(b, section + 16, static_cast<uint32_t>(body.size()));
  put32(b, section + 20, 0x200);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// `descriptors` import descriptors for "a", all with the one lookup table of `thunks` imports
// by ordinal.
Bytes pe_sharing_lookup_tables(uint32_t descriptors, uint32_t thunks) {
  const uint32_t table = section_rva + 20 * (descriptors + 1), name = table + 4 * (thunks + 1);
  Bytes body;
  for (uint32_t i = 0; i < descriptors; ++i) {
    append32(append32(append32(append32(append32(body, table), 0), 0), name), table);
  }
  body.resize(body.size() + 20);  // the closing empty descriptor
  for (uint32_t i = 0; i < thunks; ++i) append32(body, 0x80000001);
  append32(body, 0);
  body.push_back('a'), body.push_back(0);
  return pe_file(body, import_directory);
}

// One exported function under `names` names that all point at one string of `length` letters.
Bytes pe_sharing_export_names(uint32_t names, uint32_t length) {
  const uint32_t functions = section_rva + 40, name_table = functions + 4, ordinals = name_table + 4 * names;
  const uint32_t name = ordinals + 2 * names;
  Bytes body(16, 0);
  append32(body, 1);  // ordinal base
  append32(append32(body, 1), names);
  append32(append32(append32(body, functions), name_table), ordinals);
  append32(body, section_rva);  // the function
  for (uint32_t i = 0; i < names; ++i) append32(body, name);
  for (uint32_t i = 0; i < names; ++i) append16(body, 0);
  body.insert(body.end(), length, 'A');
  body.push_back(0);
  return pe_file(body, export_directory);
}

// A resource root of `entries` named types that all point at one name of `length` letters; each
// type holds one resource, and all of them share one data entry of no bytes.
Bytes pe_sharing_resource_names(uint32_t entries, uint32_t length) {
  const uint32_t types = 16 + 8 * entries, languages = types + 24 * entries, data = languages + 24 * entries;
  const uint32_t name = data + 16;
  Bytes body(12, 0);
  append16(append16(body, entries), 0);
  for (uint32_t i = 0; i < entries; ++i) {
    append32(append32(body, 0x80000000 | name), 0x80000000 | (types + 24 * i));
  }
  for (uint32_t i = 0; i < entries; ++i) {
    body.resize(body.size() + 12);
    append16(append16(body, 0), 1);
    append32(append32(body, 1), 0x80000000 | (languages + 24 * i));
  }
  for (uint32_t i = 0; i < entries; ++i) {
    body.resize(body.size() + 12);
    append16(append16(body, 0), 1);
    append32(append32(body, 0x409), data);
  }
  append32(append32(append32(append32(body, section_rva), 0), 0), 0);
  append16(body, length);
  for (uint32_t i = 0; i < length; ++i) append16(body, 'A');
  return pe_file(body, resource_directory);
}

// An ELF64 file of `sections` string-table sections that all name themselves with one string of
// `length` letters.
Bytes elf_sharing_section_names(uint16_t sections, uint32_t length) {
  Bytes b(64, 0);
  b[0] = 0x7F, b[1] = 'E', b[2] = 'L', b[3] = 'F', b[4] = 2, b[5] = 1, b[6] = 1;
  put16(b, 18, 62);
  b.push_back(0);
  b.insert(b.end(), length, 'A');
  b.push_back(0);
  while (b.size() % 8 != 0) b.push_back(0);
  const size_t table = b.size();
  put64(b, 40, table);
  put16(b, 58, 64);
  put16(b, 60, sections);
  b.resize(table + 64 * size_t{sections});
  for (size_t i = 0; i < sections; ++i) {
    const size_t header = table + 64 * i;
    put32(b, header, 1);      // the name
    put32(b, header + 4, 3);  // a string table
    put64(b, header + 24, 64);
    put64(b, header + 32, length + 2);
  }
  return b;
}

TEST(BadModuleFile, TablesThatReuseTheirBytesAreRefused) {
  using bench::ModuleFile;
  struct Case {
    std::string what;
    Bytes bytes;
    std::string fault;                               // expected in the message; "" for a file that is read
    std::function<void(const ModuleFile&)> check{};  // what is read from it
  };
  const std::string letters_100(100, 'A');
  const Case cases[] = {
      {"2 import descriptors sharing a lookup table of 3", pe_sharing_lookup_tables(2, 3), "",
       [](const ModuleFile& f) {
         ASSERT_EQ(f.imports.size(), 6u);
         EXPECT_EQ(f.imports[5].library + " " + f.imports[5].function, "a #1");
       }},
      {"200 import descriptors sharing a lookup table of 200", pe_sharing_lookup_tables(200, 200),
       "import lookup tables overlap"},
      {"2 export names sharing a string of 100", pe_sharing_export_names(2, 100), "",
       [&](const ModuleFile& f) {
         ASSERT_EQ(f.exports.size(), 2u);
         EXPECT_EQ(f.exports[1].name, letters_100);
       }},
      {"500 export names sharing a string of 1000", pe_sharing_export_names(500, 1000), "export names overlap"},
      {"1 resource type named with 100 letters", pe_sharing_resource_names(1, 100), "",
       [&](const ModuleFile& f) {
         ASSERT_EQ(f.resources.size(), 1u);
         EXPECT_EQ(f.resources[0].type_name, letters_100);
       }},
      {"300 resource types sharing a name of 1000", pe_sharing_resource_names(300, 1000), "resource names overlap"},
      {"2 sections sharing a name of 100", elf_sharing_section_names(2, 100), "",
       [&](const ModuleFile& f) {
         ASSERT_EQ(f.sections.size(), 2u);
         EXPECT_EQ(f.sections[1].name, letters_100);
       }},
      {"200 sections sharing a name of 1000", elf_sharing_section_names(200, 1000), "section names overlap"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    module_file_test::GuardedBuffer buffer(c.bytes.size());
    const auto bytes = buffer.place(c.bytes);
    if (c.fault.empty()) {
      try {
        c.check(bench::parse_module_file(bytes, "crafted"));
      } catch (const bench::BenchError& e) {
        ADD_FAILURE() << "expected the file to be read, got: " << e.what();
      }
    } else {
      const std::string message = bench_error_of([&] { bench::parse_module_file(bytes, "crafted"); }, c.what);
      expect_one_line_naming(message, "crafted", c.fault, c.what);
    }
  }
}

}  // namespace
