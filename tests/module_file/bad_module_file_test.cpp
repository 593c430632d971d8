// Files that are not sound modules: each must give one BenchError line that names the file and
// the fault, and none may make the reader crash or read beyond the file's bytes.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "bench/core/module_file.h"
#include "module_file_test_support.h"
#include "support/test_paths.h"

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
  EXPECT_EQ(message.rfind(name + ": ", 0), 0u)
      << context << ": the message does not start with the file: " << message;
  EXPECT_NE(message.find(fault), std::string::npos)
      << context << ": expected \"" << fault << "\" in: " << message;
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

void write(const std::filesystem::path& path, const Bytes& bytes) {
  module_file_test::write_bytes(path, bytes);
}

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

// Every prefix of the real module, from nothing to one byte short, is refused as truncated,
// and the reader never looks past the bytes it was given.
TEST(BadModuleFile, EveryPrefixOfTheModuleIsRefused) {
  const Bytes& whole = dravel_bytes();
  module_file_test::GuardedBuffer buffer(whole.size());
  const size_t signature = whole[0] == 'M' ? 2 : 4;
  size_t failures = 0;
  for (size_t length = 0; length < whole.size() && failures < 5; ++length) {
    const auto bytes = buffer.place(std::span(whole).first(length));
    const std::string context = "prefix of " + std::to_string(length) + " bytes";
    const std::string message = bench_error_of([&] { bench::parse_module_file(bytes, "Dravel"); }, context);
    const std::string fault = length == 0          ? "empty"
                              : length < signature ? "no PE or ELF signature"
                                                   : "truncated";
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

  static PeLayout of(const Bytes& b) {
    PeLayout l;
    l.pe = get32(b, 0x3C);
    l.directories = l.pe + 24 + 96;
    l.section_table = l.pe + 24 + get16(b, l.pe + 20);
    const bench::ModuleFile file = bench::parse_module_file(b, "Dravel.dll");
    for (const auto& s : file.sections) {
      if (s.name == ".rsrc") l.rsrc_offset = s.file_offset, l.rsrc_rva = s.rva;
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
      {"data directory count beyond the optional header",
       [=](Bytes& b) { put32(b, l.pe + 24 + 92, 0x40000000); }, "data directories"},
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
       [=](Bytes& b) { put32(b, l.directory(1), l.rva(b, 1) + 0x10); }, "import directory"},
      {"base relocation block of size 0", [=](Bytes& b) { put32(b, l.file_offset(b, l.rva(b, 5)) + 4, 0); },
       "base relocation block"},
      {"resource name directory pointing back to the root",
       [=](Bytes& b) { put32(b, l.first_name_entry(b) + 4, 0x80000000); }, "loops"},
      {"resource type directory pointing to itself",
       [=](Bytes& b) { put32(b, l.rsrc_offset + 16 + 4, 0x80000000); }, "loops"},
      {"resource directory with more entries than its section holds",
       [=](Bytes& b) { put16(b, l.rsrc_offset + 14, 0xFFFF); }, "runs past"},
      {"resource name string outside the section",
       [=](Bytes& b) { put32(b, l.first_name_entry(b), 0xFFFFFFF0); }, "resource name"},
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
      {"section name table index out of range", [=](Bytes& b) { put16(b, 62, 0xFFF0); },
       "section name table"},
      {"dynamic symbols beyond the file",
       [=](Bytes& b) { put64(b, l.header(".dynsym") + 24, 0x7FFFFFFF0000); }, "truncated: section"},
      {"dynamic symbols naming no string table",
       [=](Bytes& b) { put32(b, l.header(".dynsym") + 40, 0xFFFF); }, "names no string table"},
      {"dynamic symbol name outside its string table",
       [=](Bytes& b) { put32(b, l.first_export_symbol(b), 0x7FFFFFFF); }, "dynamic symbol name"},
      {"resource stream without its opening empty entry",
       [=](Bytes& b) { put32(b, l.data(b, ".gauge_resources"), 4); }, ".gauge_resources"},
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

}  // namespace
