// The file group: the module's format, section table, where its records and resources lie,
// base relocations, checksum, exports, imports, thread storage and entry routine.
#include <algorithm>
#include <cctype>
#include <set>

#include "panel/gauge_header.h"
#include "panel/module_linkage.h"

#include "bench/check/check_context.h"
#include "bench/file/byte_reader.h"
#include "bench/file/element_kinds.h"
#include "bench/file/module_image.h"
#include "bench/file/pe_checksum.h"
#include "bench/file/record_layouts.h"
#include "bench/sys/bench_error.h"
#include "bench/sys/printable_text.h"

namespace bench::check {

namespace {

constexpr uint16_t machine_i386 = 0x14C;
constexpr uint16_t machine_x86_64 = 62;  // ELF's EM_X86_64
constexpr uint16_t file_executable_image = 0x0002, file_relocs_stripped = 0x0001, file_dll = 0x2000;
constexpr uint32_t section_code = 0x20, section_execute = 0x20000000, section_read = 0x40000000,
                   section_write = 0x80000000;

const char* const format_expected = "a PE32 DLL for the i386 (machine 0x14C), the host's format";
const char* const sections_expected =
    "sections in ascending order without overlap, each on its alignment and inside the image; the code "
    "executable and not writable; no section both writable and executable";
const char* const records_expected =
    "the records the host writes into (ImportTable, the gauge header, every element) in writable data that is "
    "not executable";
const char* const resources_expected =
    "the resources in a section of their own, readable, neither writable nor executable, holding nothing but the "
    "resource directory and its data";
const char* const relocations_expected =
    "base relocations for every absolute address of the module in its reachable code and its records, so that it "
    "runs at any base";
const char* const checksum_expected = "the checksum in the header equal to the checksum of the file's bytes";
const char* const exports_expected = "exports ImportTable and Linkage by name, as data, and nothing else";
const char* const tls_expected = "no thread-local storage: no TLS directory and no .tls section";
const char* const entry_expected = "an entry routine that calls nothing (no C runtime start-up), or none at all";

bool is(uint32_t flags, uint32_t bit) { return (flags & bit) != 0; }

// ".text (r-x)": a section's name and what the loader maps it as.
std::string section_text(const FileSection& s) {
  std::string rights;
  rights += is(s.characteristics, section_read) ? 'r' : '-';
  rights += is(s.characteristics, section_write) ? 'w' : '-';
  rights += is(s.characteristics, section_execute) ? 'x' : '-';
  return printable_text(s.name) + " (" + rights + ")";
}

std::string segment_text(const ImageSegment& s) {
  std::string rights;
  rights += s.readable ? 'r' : '-';
  rights += s.writable ? 'w' : '-';
  rights += s.executable ? 'x' : '-';
  return "segment at " + hex(s.address) + " (" + rights + ")";
}

// The addresses (offsets from the image's start) of every routine and callback the records name,
// and of the entry.
std::vector<uint64_t> code_offsets(const CheckContext& c) {
  std::vector<uint64_t> offsets;
  if (c.pe && c.file.entry_point_rva) offsets.push_back(c.file.entry_point_rva);
  if (c.gauge)
    for (uint32_t o : c.gauge->code_offsets()) offsets.push_back(o);
  return offsets;
}

void check_format(CheckContext& c) {
  const ModuleFile& f = c.file;
  if (!c.pe) {
    const bool x86_64 = f.machine == machine_x86_64;
    (x86_64 ? c.ok("file.format", format_expected,
                   "an ELF64 shared object for x86-64: a native twin, which the host cannot load; the checks that "
                   "apply to a twin follow")
            : c.fail("file.format", format_expected,
                     "an ELF64 shared object for machine " + std::to_string(f.machine) +
                         ", neither the host's format nor "
                         "a native twin's"));
    return;
  }
  std::vector<std::string> wrong;
  if (f.machine != machine_i386) wrong.push_back("machine " + hex(f.machine) + ", not the i386's 0x14C");
  if (!is(f.characteristics, file_dll))
    wrong.push_back("not marked as a DLL (characteristics " + hex(f.characteristics) + ")");
  if (!is(f.characteristics, file_executable_image))
    wrong.push_back("not marked as an executable image (characteristics " + hex(f.characteristics) + ")");
  if (!wrong.empty()) return c.fail("file.format", format_expected, "a PE32 file, " + join_words(wrong));
  c.ok("file.format", format_expected, "a PE32 DLL for the i386 (characteristics " + hex(f.characteristics) + ")");
}

void check_sections(CheckContext& c) {
  const ModuleFile& f = c.file;
  std::vector<std::string> wrong;
  std::vector<std::string> shown;
  const std::vector<uint64_t> code = code_offsets(c);
  if (c.pe) {
    for (size_t i = 0; i < f.sections.size(); ++i) {
      const FileSection& s = f.sections[i];
      const std::string name = printable_text(s.name);
      shown.push_back(section_text(s));
      const auto extent_of = [](const FileSection& x) -> uint64_t {
        return x.virtual_size ? x.virtual_size : x.file_size;
      };
      const uint64_t extent = extent_of(s);
      if (i > 0 && s.rva < f.sections[i - 1].rva + extent_of(f.sections[i - 1]))
        wrong.push_back(name + " overlaps the section before it");
      if (f.section_alignment && s.rva % f.section_alignment)
        wrong.push_back(name + " starts at " + hex(s.rva) + ", off the section alignment " + hex(f.section_alignment));
      if (f.file_alignment && s.file_size && s.file_offset % f.file_alignment)
        wrong.push_back(name + "'s data starts at file offset " + hex(s.file_offset) + ", off the file alignment " +
                        hex(f.file_alignment));
      if (uint64_t{s.rva} + extent > f.image_size)
        wrong.push_back(name + " runs past the image's end " + hex(f.image_size));
      if (s.rva < f.header_size) wrong.push_back(name + " overlaps the headers");
      if (is(s.characteristics, section_write) && is(s.characteristics, section_execute | section_code))
        wrong.push_back(name + " is both writable and executable");
    }
    std::set<int> code_sections;
    for (uint64_t o : code) code_sections.insert(section_holding(f, o));
    for (int s : code_sections) {
      if (s < 0) {
        wrong.push_back("a routine lies in no section");
        continue;
      }
      const FileSection& section = f.sections[static_cast<size_t>(s)];
      if (!is(section.characteristics, section_execute))
        wrong.push_back(printable_text(section.name) + " holds code but is not executable");
      if (is(section.characteristics, section_write))
        wrong.push_back(printable_text(section.name) + " holds code and is writable");
    }
  } else {
    const ImageSegment* before = nullptr;
    for (const ImageSegment& s : f.segments) {
      if (s.memory_size == 0) continue;
      shown.push_back(segment_text(s));
      if (before && s.address < before->address + before->memory_size)
        wrong.push_back(segment_text(s) + " overlaps the segment before it");
      if (s.writable && s.executable) wrong.push_back(segment_text(s) + " is both writable and executable");
      for (uint64_t o : code)
        if (o >= s.address && o - s.address < s.memory_size && s.writable) {
          wrong.push_back(segment_text(s) + " holds code and is writable");
          break;
        }
      before = &s;
    }
  }
  if (!wrong.empty()) return c.fail("file.sections", sections_expected, join_words(wrong));
  c.ok("file.sections", sections_expected, join_words(shown));
}

void check_records_writable(CheckContext& c) {
  if (!c.gauge) return c.skip("file.records_writable", records_expected, "the records do not decode");
  const DecodedGauge& g = *c.gauge;
  const ModuleImage& image = g.image();
  std::vector<std::string> wrong;
  size_t count = 0;
  const auto record = [&](const std::string& what, std::optional<uint32_t> offset, uint64_t size) {
    if (!offset) return;
    ++count;
    const uint64_t at = image.base() + *offset;
    if (!image.writable(at, size))
      wrong.push_back(what + " (at module+" + hex(*offset) + ") lies in read-only data");
    else if (image.executable(at))
      wrong.push_back(what + " (at module+" + hex(*offset) + ") lies in executable memory");
  };
  size_t entries = 1;
  for (const ImportEntry* e = g.import_table(); e->id != 0; ++e) ++entries;
  record("ImportTable", g.image_offset(g.import_table()), entries * record_size<ImportEntry>(c.pe));
  record("the gauge header", g.image_offset(g.header()), record_size<GaugeHeader>(c.pe));
  for (const ElementNode& node : g.elements()) {
    const ElementKindRow& kind = *element_kind(node.element->kind);  // the decoder admits no other kind
    record("element \"" + node.path + "\"", g.image_offset(node.element), c.pe ? kind.host_size : kind.record_size);
  }
  if (!wrong.empty()) return c.fail("file.records_writable", records_expected, join_words(wrong));
  c.ok("file.records_writable", records_expected,
       "ImportTable, the gauge header and " + std::to_string(count - 2) + " elements in writable data");
}

// The resource data entries' RVAs and sizes, from the resource directory as mapped.
struct ResourceData {
  uint32_t rva, size;
};
std::vector<ResourceData> resource_data(const ModuleImage& image, uint64_t root) {
  std::vector<ResourceData> data;
  size_t budget = 1 << 16;  // the reader has walked the tree once and found no loop
  const auto entries = [&](uint64_t directory, auto&& each) {
    const Bytes head = image.bytes(directory, 16);
    const uint32_t count = uint32_t{read_u16(head, 12)} + read_u16(head, 14);
    for (uint32_t i = 0; i < count && budget; ++i, --budget) each(image.u32(directory + 16 + 8 * i + 4));
  };
  entries(root, [&](uint32_t type) {
    entries(root + (type & 0x7FFFFFFF), [&](uint32_t name) {
      entries(root + (name & 0x7FFFFFFF), [&](uint32_t language) {
        const uint64_t entry = root + (language & 0x7FFFFFFF);
        data.push_back({image.u32(entry), image.u32(entry + 4)});
      });
    });
  });
  return data;
}

void check_resource_section(CheckContext& c) {
  if (!c.pe)
    return c.skip("file.resources_section", resources_expected,
                  "a native twin carries its resources in an unloaded ELF section (.gauge_resources); the resource "
                  "section is asked of the PE module");
  if (!c.headers) return c.skip("file.resources_section", resources_expected, "the headers cannot be read");
  const ModuleFile& f = c.file;
  const DataDirectory dir = c.headers->directories[directory_resource];
  if (dir.rva == 0 || dir.size == 0)
    return c.fail("file.resources_section", resources_expected, "the module has no resources");
  const int index = section_holding(f, dir.rva);
  if (index < 0)
    return c.fail("file.resources_section", resources_expected, "the resource directory lies in no section");
  const FileSection& s = f.sections[static_cast<size_t>(index)];
  const std::string name = printable_text(s.name);
  const uint64_t extent = s.virtual_size ? s.virtual_size : s.file_size;
  const auto inside = [&](uint64_t rva, uint64_t size) { return rva >= s.rva && rva + size <= s.rva + extent; };
  std::vector<std::string> wrong;
  if (!inside(dir.rva, dir.size)) wrong.push_back("the resource directory runs out of " + name);
  if (is(s.characteristics, section_execute | section_code))
    wrong.push_back(name + ", which holds them, is executable");
  if (is(s.characteristics, section_write)) wrong.push_back(name + ", which holds them, is writable");
  if (!is(s.characteristics, section_read)) wrong.push_back(name + ", which holds them, is not readable");
  try {
    ModuleFile linked = f;
    linked.relocations.clear();
    const ModuleImage image(linked);
    for (const ResourceData& d : resource_data(image, image.base() + dir.rva))
      if (!inside(d.rva, d.size)) {
        wrong.push_back("resource data at " + hex(d.rva) + " lies outside " + name);
        break;
      }
  } catch (const BenchError& e) {
    wrong.push_back(std::string("the resource directory cannot be read: ") + e.what());
  }
  // Nothing else in that section: no other table, no code, no record.
  const char* const tables[16] = {"the export table",
                                  nullptr,
                                  nullptr,
                                  "the exception table",
                                  nullptr,
                                  "the base relocations",
                                  "the debug directory",
                                  nullptr,
                                  nullptr,
                                  "the TLS directory",
                                  "the load configuration",
                                  "the bound imports",
                                  "the import address table",
                                  "the delayed imports",
                                  "the runtime descriptor",
                                  nullptr};
  const char* const import_name = "the import table";
  for (unsigned i = 0; i < 16; ++i) {
    const DataDirectory d = c.headers->directories[i];
    const char* what = i == directory_import ? import_name : tables[i];
    if (!what || d.rva == 0 || d.size == 0) continue;
    if (section_holding(f, d.rva) == index) wrong.push_back(std::string(what) + " lies in " + name + " too");
  }
  for (uint64_t o : code_offsets(c))
    if (section_holding(f, o) == index) {
      wrong.push_back(name + " holds code too");
      break;
    }
  for (const FileExport& e : f.exports)
    if (section_holding(f, e.rva) == index) wrong.push_back(printable_text(e.name) + " lies in " + name + " too");
  if (!wrong.empty()) return c.fail("file.resources_section", resources_expected, join_words(wrong));
  c.ok("file.resources_section", resources_expected, "the resource directory and its data alone in " + section_text(s));
}

void check_relocations(CheckContext& c) {
  if (!c.pe)
    return c.skip("file.relocations", relocations_expected,
                  "a native twin addresses its code relative to the instruction pointer and its records through "
                  "RELATIVE relocations, which its loader applies at any base");
  const ModuleFile& f = c.file;
  if (!f.has_base_relocations || is(f.characteristics, file_relocs_stripped))
    return c.fail("file.relocations", relocations_expected,
                  "the file has no base relocations: it loads only at its preferred base " + hex32(f.image_base));
  if (!c.walk || !c.gauge)
    return c.skip("file.relocations", relocations_expected,
                  "the records do not decode, so their addresses are unknown");
  std::vector<std::string> wrong;
  // Every relocation adjusts an address of the module, as linked.
  const CodeSpace& space = *c.space;
  for (const ImageRelocation& r : f.relocations) {
    const uint64_t at = space.base + r.address;
    if (!space.in_image(at) || !space.in_image(at + 3)) continue;  // the reader has refused these
    uint32_t word = 0;
    for (int i = 3; i >= 0; --i) word = word << 8 | space.bytes[static_cast<size_t>(r.address + i)];
    if (word < space.base || word > space.base + f.image_size) {
      wrong.push_back("the relocation at module+" + hex(r.address) + " adjusts " + hex32(word) +
                      ", which is no address of the module");
      break;
    }
  }
  // The code: every absolute address an instruction holds is relocated.
  std::vector<const CodeFinding*> unrelocated;
  for (const CodeFinding& finding : c.walk->findings)
    if (finding.kind == CodeFinding::Kind::unrelocated_address) unrelocated.push_back(&finding);
  for (size_t i = 0; i < unrelocated.size() && i < 3; ++i)
    wrong.push_back(unrelocated[i]->instruction + " at " + module_offset(space, unrelocated[i]->address) + " (in " +
                    unrelocated[i]->root + ") " + unrelocated[i]->detail);
  if (unrelocated.size() > 3) wrong.push_back(std::to_string(unrelocated.size() - 3) + " more such instructions");
  // The records: decoded as linked, at the preferred base, they must come out as decoded with the
  // relocations applied at another; an address the relocations miss points elsewhere there.
  ModuleFile linked = f;
  linked.relocations.clear();
  try {
    const DecodedGauge at_base = decode_gauge(linked);
    const DecodedGauge& moved = *c.gauge;
    bool alike = at_base.code_offsets() == moved.code_offsets() && at_base.elements().size() == moved.elements().size();
    for (size_t i = 0; alike && i < moved.elements().size(); ++i)
      alike = at_base.image_offset(at_base.elements()[i].element) == moved.image_offset(moved.elements()[i].element);
    if (!alike) wrong.push_back("the records decode differently at the preferred base and at another");
  } catch (const BenchError& e) {
    wrong.push_back(std::string("the records decode once relocated, but not as linked at the preferred base: ") +
                    e.what());
  }
  if (!wrong.empty()) return c.fail("file.relocations", relocations_expected, join_words(wrong));
  c.ok("file.relocations", relocations_expected,
       std::to_string(f.relocations.size()) + " relocations cover the " + std::to_string(c.walk->absolute_addresses) +
           " absolute addresses in the reachable code, and the records decode alike at the preferred base and at "
           "another");
}

void check_checksum(CheckContext& c) {
  if (!c.pe) return c.skip("file.checksum", checksum_expected, "an ELF file carries no checksum");
  StoredChecksum sum;
  try {
    sum = read_pe_checksum(*c.file.bytes);
  } catch (const BenchError& e) {
    return c.fail("file.checksum", checksum_expected, e.what());
  }
  if (sum.computed != sum.stored)
    return c.fail("file.checksum", checksum_expected,
                  "the header holds " + hex32(sum.stored) + ", the file's bytes give " + hex32(sum.computed) +
                      (sum.stored == 0 ? " (no checksum was written" : " (the file changed after it was written") +
                      "; check --fix-checksum writes the true one)");
  c.ok("file.checksum", checksum_expected, hex32(sum.computed));
}

void check_exports(CheckContext& c) {
  const ModuleFile& f = c.file;
  std::vector<std::string> wrong, shown;
  std::multiset<std::string> names;
  for (const FileExport& e : f.exports) names.insert(e.name);
  for (const char* required : {"ImportTable", "Linkage"}) {
    if (!names.count(required))
      wrong.push_back(std::string("no export named ") + required);
    else if (names.count(required) > 1)
      wrong.push_back(std::string(required) + " exported more than once");
  }
  const DataDirectory table = c.headers ? c.headers->directories[directory_export] : DataDirectory{};
  for (const FileExport& e : f.exports) {
    const std::string name =
        e.name.empty() ? "an export by ordinal " + std::to_string(e.ordinal) : printable_text(e.name);
    if (e.name != "ImportTable" && e.name != "Linkage") {
      wrong.push_back("also exports " + name);
      continue;
    }
    shown.push_back(c.pe ? name + " (ordinal " + std::to_string(e.ordinal) + ")" : name);
    if (c.pe && e.rva >= table.rva && e.rva < uint64_t{table.rva} + table.size) {
      wrong.push_back(name + " is forwarded to another module");
      continue;
    }
    bool data = false;
    if (c.pe) {
      const int s = section_holding(f, e.rva);
      data = s >= 0 && is(f.sections[static_cast<size_t>(s)].characteristics, section_write) &&
             !is(f.sections[static_cast<size_t>(s)].characteristics, section_execute | section_code);
    } else {
      for (const ImageSegment& s : f.segments)
        if (e.rva >= s.address && e.rva - s.address < s.memory_size) data = s.writable && !s.executable;
    }
    if (!data) wrong.push_back(name + " does not lie in writable data");
  }
  if (!wrong.empty()) return c.fail("file.exports", exports_expected, join_words(wrong));
  c.ok("file.exports", exports_expected, join_words(shown) + ", both in writable data");
}

std::string lower(std::string text) {
  for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

void check_imports(CheckContext& c) {
  std::vector<std::string> allowed;
  for (const std::string& a : c.options.allowed_imports) allowed.push_back(a);
  const std::string expected = allowed.empty()
                                   ? std::string("no imports at all (nothing of a C runtime)")
                                   : "imports of " + join_words(allowed) + " alone (nothing of a C runtime)";
  if (!c.pe)
    return c.skip("file.imports", expected,
                  "a native twin links the system's C library; the host's import rule is asked of the PE module");
  std::vector<std::string> wrong, shown;
  for (const FileImport& i : c.file.imports) {
    const std::string name = printable_text(i.library) + "!" + printable_text(i.function);
    shown.push_back(name);
    bool ok = false;
    for (const std::string& a : allowed) {
      const size_t bang = a.find('!');
      ok = ok || (bang != std::string::npos && lower(a.substr(0, bang)) == lower(i.library) &&
                  a.substr(bang + 1) == i.function);
    }
    if (!ok) wrong.push_back(name);
  }
  if (c.headers && c.headers->directories[directory_delay_import].rva != 0) wrong.push_back("delay-loaded imports");
  if (!wrong.empty()) return c.fail("file.imports", expected, "imports " + join_words(wrong));
  c.ok("file.imports", expected, shown.empty() ? "imports nothing" : "imports " + join_words(shown));
}

void check_tls(CheckContext& c) {
  if (!c.pe)
    return c.skip("file.tls", tls_expected, "the thread-storage rule is asked of the PE module, which the host loads");
  std::vector<std::string> wrong;
  if (c.headers && (c.headers->directories[directory_tls].rva || c.headers->directories[directory_tls].size))
    wrong.push_back("a TLS directory, whose callbacks the loader runs before the entry");
  for (const FileSection& s : c.file.sections)
    if (s.name == ".tls" || s.name.rfind(".tls$", 0) == 0) wrong.push_back("a " + printable_text(s.name) + " section");
  if (!wrong.empty()) return c.fail("file.tls", tls_expected, "the file has " + join_words(wrong));
  c.ok("file.tls", tls_expected, "no TLS directory, no .tls section");
}

void check_entry(CheckContext& c) {
  if (!c.pe) return c.skip("file.entry", entry_expected, "a shared object has no entry routine of the Windows kind");
  const ModuleFile& f = c.file;
  if (f.entry_point_rva == 0) return c.ok("file.entry", entry_expected, "no entry routine: the loader calls nothing");
  const RootWalk* walk = c.space ? c.root_walk(c.space->base + f.entry_point_rva) : nullptr;
  if (!walk)
    return c.fail("file.entry", entry_expected,
                  "the entry at module+" + hex(f.entry_point_rva) + " cannot be followed");
  if (walk->calls || !walk->imports.empty()) {
    std::string found =
        "the entry at module+" + hex(f.entry_point_rva) + " makes " + std::to_string(walk->calls) + " calls";
    if (!walk->imports.empty()) found += ", of " + join_words(walk->imports);
    return c.fail("file.entry", entry_expected, found + ": start-up work at every load");
  }
  c.ok("file.entry", entry_expected,
       "the entry at module+" + hex(f.entry_point_rva) + " runs " + std::to_string(walk->instructions) +
           " instructions and calls nothing");
}

}  // namespace

void check_file(CheckContext& c) {
  check_format(c);
  check_sections(c);
  check_records_writable(c);
  check_resource_section(c);
  check_relocations(c);
  check_checksum(c);
  check_exports(c);
  check_imports(c);
  check_tls(c);
  check_entry(c);
}

}  // namespace bench::check
