// The file group: the module's format, exports, section table, the header the host's loaders
// read, where its records and resources lie, base relocations, checksum, imports, thread storage
// and entry routine.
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

// Judges a module file without running it: a check takes the shared, read-only CheckContext and
// returns a Finding, passed or failed, with the text to report. Most checks gather their
// complaints in a list and join them, so that one failure tells several faults at once. They draw
// on the parsed file, on the decoded records (c.gauge), and on the address space and code walk
// (c.space, c.walk). The checks leave nothing behind for one another, so their order does not
// matter here, but those that dereference the decoded records or the walk need them filled in
// beforehand. The helpers ahead of the checks turn offsets, flags and record fields into readable
// places.
constexpr uint16_t machine_i386 = 0x14C;
constexpr uint16_t machine_x86_64 = 62;  // ELF's EM_X86_64
constexpr uint16_t file_executable_image = 0x0002, file_relocs_stripped = 0x0001, file_dll = 0x2000;
// The code flag says what a section contains and the execute flag what may be done with it. The
// checks that want plain data test the two together, so a section marked with either one counts as
// code.
constexpr uint32_t section_code = 0x20, section_execute = 0x20000000, section_read = 0x40000000,
                   section_write = 0x80000000;

bool is(uint32_t flags, uint32_t bit) { return (flags & bit) != 0; }

// ".text (r-x)": a section's name and what the loader maps it as.
std::string section_text(const FileSection& s) {
  std::string rights;
  rights += is(s.characteristics, section_read) ? 'r' : '-';
  rights += is(s.characteristics, section_write) ? 'w' : '-';
  rights += is(s.characteristics, section_execute) ? 'x' : '-';
  return printable_text(s.name) + " (" + rights + ")";
}

// The native twin's counterpart of section_text. A segment is told by its address, since
// ImageSegment is not asked for a name here.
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
  // An entry RVA of zero means there is no entry routine, so it must not be taken for code at
  // offset 0, where the headers are. For a native twin no entry is added.
  if (c.pe && c.file.entry_point_rva) offsets.push_back(c.file.entry_point_rva);
  // Without decoded records the list holds at most the entry, so the callers' loops then check
  // less rather than fail.
  if (c.gauge)
    for (uint32_t o : c.gauge->code_offsets()) offsets.push_back(o);
  return offsets;
}

// The resource data entries' RVAs and sizes, from the resource directory as mapped.
struct ResourceData {
  uint32_t rva, size;
};
// Walks the tree's three levels, type, name and language, and collects the data entry at the end
// of each path. The offsets in the tree count from the resource root and not from the directory
// that holds them, which is why root is added at each level.
std::vector<ResourceData> resource_data(const ModuleImage& image, uint64_t root) {
  std::vector<ResourceData> data;
  size_t budget = 1 << 16;  // the reader has walked the tree once and found no loop
  // A directory has a 16-byte head, with its count of named entries at byte 12 and of numbered
  // ones at byte 14, then 8-byte entries. The callback gets an entry's second word, at +4, which
  // is where it leads. The budget is captured by reference, so all levels together visit at most
  // 65536 entries.
  const auto entries = [&](uint64_t directory, auto&& each) {
    const Bytes head = image.bytes(directory, 16);
    const uint32_t count = uint32_t{read_u16(head, 12)} + read_u16(head, 14);
    for (uint32_t i = 0; i < count && budget; ++i, --budget) each(image.u32(directory + 16 + 8 * i + 4));
  };
  entries(root, [&](uint32_t type) {
    // The top bit of the word marks a subdirectory and is no part of the offset, so it is masked
    // off: 0x80000030 leads to root + 0x30.
    entries(root + (type & 0x7FFFFFFF), [&](uint32_t name) {
      entries(root + (name & 0x7FFFFFFF), [&](uint32_t language) {
        const uint64_t entry = root + (language & 0x7FFFFFFF);
        // A data entry begins with the RVA of the data, then its size. Unlike the offsets in the
        // tree, this RVA counts from the image's start, so it can be compared with section bounds
        // directly.
        data.push_back({image.u32(entry), image.u32(entry + 4)});
      });
    });
  });
  return data;
}

std::string lower(std::string text) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which a plain char above 0x7F can have.
  for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

// "4.10": a version as the header gives it.
std::string version_text(uint16_t major, uint16_t minor) { return std::to_string(major) + "." + std::to_string(minor); }

// The first few of a list of places, then how many more.
std::string first_of(const std::vector<std::string>& places, size_t told = 3) {
  // The min keeps the end iterator within a list shorter than `told`. Five places with told at 3
  // give the first three and then "2 more"; three places give just themselves.
  std::vector<std::string> shown(places.begin(),
                                 places.begin() + static_cast<std::ptrdiff_t>(std::min(told, places.size())));
  if (places.size() > told) shown.push_back(std::to_string(places.size() - told) + " more");
  return join_words(shown);
}

// The field of a record, in the host's layout, that holds the byte `within` bytes into it:
// "reserved[0]", "variable.value"; an element's head is the element's own.
template <class Record>
std::string host_field_at(uint32_t within) {
  // Stays empty when the byte falls between fields, in padding, or past the last field, so a
  // caller's text then ends after the record's name.
  std::string found;
  RecordLayout<Record>::for_each_field([&](auto field) {
    using Type = typename decltype(field)::type;
    // for_each_field goes through all the fields and cannot be stopped, so once a name is found
    // the later fields return here at once. Offsets and widths are the host's, not those of the
    // bench's own build, since `within` is measured in the module's image.
    if (!found.empty() || within < field.host_offset || within >= field.host_offset + host_width<Type>()) return;
    const uint32_t inner = within - field.host_offset;
    // A field named "head" adds no name of its own, so a byte in it is told by the inner field's
    // name alone, without a "head." before it.
    const std::string name = std::string(field.name) == "head" ? "" : field.name;
    const auto joined = [&](const std::string& rest) { return name.empty() ? rest : name + "." + rest; };
    // A nested record is searched again with the offset made relative to it, which builds dotted
    // names such as "variable.value".
    if constexpr (HasRecordLayout<Type>) {
      found = joined(host_field_at<Type>(inner));
    } else if constexpr (std::is_array_v<Type>) {
      using Element = std::remove_extent_t<Type>;
      // Dividing by the element's width gives the index, and the remainder is the place within
      // that element. With 4-byte elements, byte 9 of the array is in [2], one byte into it.
      const std::string item = name + "[" + std::to_string(inner / host_width<Element>()) + "]";
      if constexpr (HasRecordLayout<Element>)
        found = item + "." + host_field_at<Element>(inner % host_width<Element>());
      else
        found = item;
    } else {
      found = name;
    }
  });
  return found;
}

// The record and field of the module's own that lie at an image offset, as "Linkage reserved[0]";
// empty where no record the checks know of lies.
std::string record_field_at(const CheckContext& c, uint64_t offset) {
  if (!c.gauge) return {};
  const DecodedGauge& g = *c.gauge;
  // The offset is compared with the start before the subtraction, because the values are unsigned
  // and a smaller offset would wrap to a huge distance. A record with no known start holds
  // nothing.
  const auto in = [&](std::optional<uint32_t> start, uint64_t size) {
    return start && offset >= *start && offset - *start < size;
  };
  if (const FileExport* e = find_export(c.file, "Linkage"); e && in(e->rva, RecordLayout<ModuleLinkage>::host_size))
    return "Linkage " + host_field_at<ModuleLinkage>(static_cast<uint32_t>(offset - e->rva));
  if (const FileExport* e = find_export(c.file, "ImportTable"); e && offset >= e->rva) {
    // Starts at one so that the closing entry, the one whose id is 0, counts as part of the table:
    // two imports give three entries, and a write into the third is still told as ImportTable[2].
    size_t entries = 1;
    for (const ImportEntry* i = g.import_table(); i->id != 0; ++i) ++entries;
    const uint32_t within = static_cast<uint32_t>(offset - e->rva), size = RecordLayout<ImportEntry>::host_size;
    if (within < entries * size)
      return "ImportTable[" + std::to_string(within / size) + "] " + host_field_at<ImportEntry>(within % size);
  }
  if (const auto at = g.image_offset(g.header()); in(at, RecordLayout<GaugeHeader>::host_size))
    return "the gauge header " + host_field_at<GaugeHeader>(static_cast<uint32_t>(offset - *at));
  // The elements come last, after the two exported records and the header, and the first record
  // that holds the offset is the answer.
  for (const ElementNode& node : g.elements()) {
    const auto at = g.image_offset(node.element);
    const ElementKindRow& kind = *element_kind(node.element->kind);
    if (!in(at, kind.host_size)) continue;
    const auto within = static_cast<uint32_t>(offset - *at);
    // The element's kind decides which record type its bytes are read as, so the same offset can
    // name different fields in elements of different kinds.
    return "element \"" + node.path + "\" " +
           with_kind_record(node.element->kind,
                            [&]<class Record>(std::type_identity<Record>) { return host_field_at<Record>(within); });
  }
  return {};
}

}  // namespace

Finding check_format(const CheckContext& c) {
  const ModuleFile& f = c.file;
  if (!c.pe) {
    // A twin passes here although the host cannot load it. An ELF file for another machine fails,
    // and so does not count as a twin.
    if (f.machine == machine_x86_64)
      return passed(
          "an ELF64 shared object for x86-64: a native twin, which the host cannot load; the checks that apply "
          "to a twin follow");
    return failed("an ELF64 shared object for machine " + std::to_string(f.machine) +
                  ", neither the host's format nor a native twin's");
  }
  std::vector<std::string> wrong;
  if (f.machine != machine_i386) wrong.push_back("machine " + hex(f.machine) + ", not the i386's 0x14C");
  if (!is(f.characteristics, file_dll))
    wrong.push_back("not marked as a DLL (characteristics " + hex(f.characteristics) + ")");
  if (!is(f.characteristics, file_executable_image))
    wrong.push_back("not marked as an executable image (characteristics " + hex(f.characteristics) + ")");
  if (!wrong.empty()) return failed("a PE32 file, " + join_words(wrong));
  return passed("a PE32 DLL for the i386 (characteristics " + hex(f.characteristics) + ")");
}

Finding check_exports(const CheckContext& c) {
  const ModuleFile& f = c.file;
  std::vector<std::string> wrong, shown, others;
  // A multiset rather than a set, so that a name exported twice is counted twice and can be told
  // below.
  std::multiset<std::string> names;
  for (const FileExport& e : f.exports) names.insert(e.name);
  // Anything besides the two records is collected before the first verdict, since both the "not a
  // gauge module" text and the later list of extras use it. An export without a name is told by
  // its ordinal.
  for (const FileExport& e : f.exports)
    if (e.name != "ImportTable" && e.name != "Linkage")
      others.push_back(e.name.empty() ? "an export by ordinal " + std::to_string(e.ordinal) : printable_text(e.name));
  // A file without the two records is no gauge module at all: that is the one thing to say.
  if (!names.count("Linkage") || !names.count("ImportTable")) {
    std::string found = std::string("not a gauge module: it exports ") + (names.count("Linkage") ? "no ImportTable"
                                                                          : names.count("ImportTable")
                                                                              ? "no Linkage"
                                                                              : "neither Linkage nor ImportTable");
    if (!others.empty())
      found += "; it exports " + std::to_string(others.size()) +
               (others.size() == 1 ? " other name (" : " other names (") + first_of(others) + ")";
    return failed(found);
  }
  for (const char* required : {"ImportTable", "Linkage"})
    if (names.count(required) > 1) wrong.push_back(std::string(required) + " exported more than once");
  for (const std::string& other : others) wrong.push_back("also exports " + other);
  // A twin has no PE export directory, so it gets an empty range.
  const DataDirectory table = c.pe ? f.pe.directories[directory_export] : DataDirectory{};
  for (const FileExport& e : f.exports) {
    if (e.name != "ImportTable" && e.name != "Linkage") continue;
    const std::string name = printable_text(e.name);
    shown.push_back(c.pe ? name + " (ordinal " + std::to_string(e.ordinal) + ")" : name);
    // In a PE file, an export whose RVA falls inside the export directory is not an address but
    // points to the text naming another module's export. With the directory at 0x3000 and 0x80
    // bytes long, RVA 0x3040 is such a forwarder. The sum is made in 64 bits so that it cannot
    // wrap.
    if (c.pe && e.rva >= table.rva && e.rva < uint64_t{table.rva} + table.size) {
      wrong.push_back(name + " is forwarded to another module");
      // A forwarded export has no data of its own in this module, so asking whether it lies in
      // writable data would only add a misleading second complaint.
      continue;
    }
    bool data = false;
    if (c.pe) {
      // section_holding gives a negative index when no section holds the RVA. That is tested
      // before the index is used, and such an export then counts as not lying in writable data.
      const int s = section_holding(f, e.rva);
      data = s >= 0 && is(f.sections[static_cast<size_t>(s)].characteristics, section_write) &&
             !is(f.sections[static_cast<size_t>(s)].characteristics, section_execute | section_code);
    } else {
      for (const ImageSegment& s : f.segments)
        if (e.rva >= s.address && e.rva - s.address < s.memory_size) data = s.writable && !s.executable;
    }
    if (!data) wrong.push_back(name + " does not lie in writable data");
  }
  if (!wrong.empty()) return failed(join_words(wrong));
  return passed(join_words(shown) + ", both in writable data");
}

Finding check_sections(const CheckContext& c) {
  const ModuleFile& f = c.file;
  std::vector<std::string> wrong;
  std::vector<std::string> shown;
  const std::vector<uint64_t> code = code_offsets(c);
  if (c.pe) {
    for (size_t i = 0; i < f.sections.size(); ++i) {
      const FileSection& s = f.sections[i];
      const std::string name = printable_text(s.name);
      shown.push_back(section_text(s));
      // A virtual size of zero means the section takes its size from the file, so the file size
      // stands in for it. The result is 64 bits wide, which keeps the sums below from wrapping.
      const auto extent_of = [](const FileSection& x) -> uint64_t {
        return x.virtual_size ? x.virtual_size : x.file_size;
      };
      const uint64_t extent = extent_of(s);
      // Compares a section with its predecessor in the table, so it also complains when the
      // sections are not in rising order of address.
      if (i > 0 && s.rva < f.sections[i - 1].rva + extent_of(f.sections[i - 1]))
        wrong.push_back(name + " overlaps the section before it");
      // A zero alignment is skipped here and in the next test, as the remainder would divide by
      // it. A section with no bytes in the file has no meaningful file offset and is left out of
      // the file alignment test.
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
    // Gathering the sections in a set tells a section once however many routines it holds.
    // Routines that lie in no section share one negative index, so they too give a single
    // complaint.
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
      // An empty segment maps nothing, so it is neither shown nor remembered as the one before.
      // Otherwise it could hide an overlap between its neighbours.
      if (s.memory_size == 0) continue;
      shown.push_back(segment_text(s));
      if (before && s.address < before->address + before->memory_size)
        wrong.push_back(segment_text(s) + " overlaps the segment before it");
      if (s.writable && s.executable) wrong.push_back(segment_text(s) + " is both writable and executable");
      for (uint64_t o : code)
        if (o >= s.address && o - s.address < s.memory_size && s.writable) {
          wrong.push_back(segment_text(s) + " holds code and is writable");
          // One routine is enough to condemn the segment; going on would repeat the same complaint
          // for the others in it.
          break;
        }
      before = &s;
    }
  }
  if (!wrong.empty()) return failed(join_words(wrong));
  return passed(join_words(shown));
}

Finding check_windows_9x(const CheckContext& c) {
  // Reads the PE optional header alone, not the sections or records. Only the major versions are
  // compared with 4, so 4.10 passes and 5.0 does not.
  const PeOptionalHeader& h = c.file.pe;
  std::vector<std::string> wrong;
  // Windows 95 and 98 (and NT 4) refuse a file that asks for a later Windows than their own 4.x.
  if (h.subsystem_version_major > 4)
    wrong.push_back("subsystem version " + version_text(h.subsystem_version_major, h.subsystem_version_minor) +
                    ", which the Windows 9x loaders refuse (they take at most 4.x)");
  if (h.os_version_major > 4)
    wrong.push_back("operating system version " + version_text(h.os_version_major, h.os_version_minor) +
                    ", which the Windows 9x loaders refuse (they take at most 4.x)");
  // Delay-loaded imports are bound by code of a C runtime the loader does not provide, and a CLR
  // header asks for the .NET runtime: neither existed for the host's loaders.
  if (h.directories[directory_delay_import].rva || h.directories[directory_delay_import].size)
    wrong.push_back(
        "a delay-load import table, which the loaders of the host's day do not process, so those "
        "imports are never bound");
  if (h.directories[directory_clr].rva || h.directories[directory_clr].size)
    wrong.push_back(
        "a CLR header, which asks for the .NET runtime; the loaders of the host's day ignore it and "
        "run none of its code");
  if (!wrong.empty()) return failed(join_words(wrong));
  return passed("subsystem version " + version_text(h.subsystem_version_major, h.subsystem_version_minor) +
                ", operating system version " + version_text(h.os_version_major, h.os_version_minor) +
                ", no delay-load imports, no CLR header");
}

Finding check_records_writable(const CheckContext& c) {
  const DecodedGauge& g = *c.gauge;
  const ModuleImage& image = g.image();
  std::vector<std::string> wrong;
  size_t count = 0;
  // Checks one record and counts it. A record with no offset in the image is passed over and not
  // counted. The whole of its size must be writable, so a record that begins in writable data and
  // runs out of it fails.
  const auto record = [&](const std::string& what, std::optional<uint32_t> offset, uint64_t size) {
    if (!offset) return;
    ++count;
    const uint64_t at = image.base() + *offset;
    if (!image.writable(at, size))
      wrong.push_back(what + " (at module+" + hex(*offset) + ") lies in read-only data");
    else if (image.executable(at))
      wrong.push_back(what + " (at module+" + hex(*offset) + ") lies in executable memory");
  };
  // The closing entry is part of the table and must be writable with the rest, so the count starts
  // at one.
  size_t entries = 1;
  for (const ImportEntry* e = g.import_table(); e->id != 0; ++e) ++entries;
  // The size depends on the file: c.pe chooses the host's layout for a PE module and the other one
  // for a native twin, whose records differ in width.
  record("ImportTable", g.image_offset(g.import_table()), entries * record_size<ImportEntry>(c.pe));
  record("the gauge header", g.image_offset(g.header()), record_size<GaugeHeader>(c.pe));
  for (const ElementNode& node : g.elements()) {
    const ElementKindRow& kind = *element_kind(node.element->kind);  // the decoder admits no other kind
    record("element \"" + node.path + "\"", g.image_offset(node.element), c.pe ? kind.host_size : kind.record_size);
  }
  if (!wrong.empty()) return failed(join_words(wrong));
  // ImportTable and the gauge header are counted along with the elements, so two are taken off: a
  // count of 14 reports 12 elements.
  return passed("ImportTable, the gauge header and " + std::to_string(count - 2) + " elements in writable data");
}

Finding check_resource_section(const CheckContext& c) {
  const ModuleFile& f = c.file;
  const DataDirectory dir = f.pe.directories[directory_resource];
  // Having no resources is a failure here, not a pass, and the code below relies on a directory
  // that exists.
  if (dir.rva == 0 || dir.size == 0) return failed("the module has no resources");
  const int index = section_holding(f, dir.rva);
  if (index < 0) return failed("the resource directory lies in no section");
  const FileSection& s = f.sections[static_cast<size_t>(index)];
  const std::string name = printable_text(s.name);
  const uint64_t extent = s.virtual_size ? s.virtual_size : s.file_size;
  // Tests that a range begins and ends within the section's extent. Data ending exactly at the
  // section's end is inside.
  const auto inside = [&](uint64_t rva, uint64_t size) { return rva >= s.rva && rva + size <= s.rva + extent; };
  std::vector<std::string> wrong;
  if (!inside(dir.rva, dir.size)) wrong.push_back("the resource directory runs out of " + name);
  if (is(s.characteristics, section_execute | section_code))
    wrong.push_back(name + ", which holds them, is executable");
  if (is(s.characteristics, section_write)) wrong.push_back(name + ", which holds them, is writable");
  if (!is(s.characteristics, section_read)) wrong.push_back(name + ", which holds them, is not readable");
  try {
    // Works on a copy, since the context's file must stay as it is. With its relocations cleared
    // the image is mapped as it was linked, and the resource tree, which holds offsets and RVAs,
    // needs none of them.
    ModuleFile linked = f;
    linked.relocations.clear();
    const ModuleImage image(linked);
    for (const ResourceData& d : resource_data(image, image.base() + dir.rva))
      if (!inside(d.rva, d.size)) {
        // Data that starts inside and runs over is told apart from data that lies wholly
        // elsewhere. For a section from 0x5000 to 0x6000, 0x200 bytes at 0x5F00 end at 0x6100,
        // which is told as 256 bytes past the end.
        const uint64_t end = s.rva + extent;
        const std::string data = "resource data of " + std::to_string(d.size) + " bytes at RVA " + hex(d.rva);
        const std::string section = name + " (RVA " + hex(s.rva) + " to " + hex(end) + ")";
        if (d.rva >= s.rva && d.rva < end)
          wrong.push_back(data + " ends " + std::to_string(uint64_t{d.rva} + d.size - end) + " bytes past the end of " +
                          section +
                          ": the tool that wrote the resources did not grow their section with them; gauge-bench "
                          "reskin writes the resources and their section anew");
        else
          wrong.push_back(data + " lies outside " + section);
        // The first stray piece is enough, as a section that is too small can leave many pieces
        // outside.
        break;
      }
  } catch (const BenchError& e) {
    // A tree that cannot be read becomes one more complaint, so the section's rights and
    // neighbours are still checked and told.
    wrong.push_back(std::string("the resource directory cannot be read: ") + e.what());
  }
  // Nothing else in that section: no other table, no code, no record.
  const char* const tables[16] = {"the export table",
                                  "the import table",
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
  // The names stand in the order of the PE data directories. A null name skips its slot: the
  // resource directory itself, which belongs here, and the certificate table, whose address is a
  // file offset and not an RVA, are among these.
  for (unsigned i = 0; i < 16; ++i) {
    const DataDirectory d = f.pe.directories[i];
    if (!tables[i] || d.rva == 0 || d.size == 0) continue;
    if (section_holding(f, d.rva) == index) wrong.push_back(std::string(tables[i]) + " lies in " + name + " too");
  }
  for (uint64_t o : code_offsets(c))
    if (section_holding(f, o) == index) {
      wrong.push_back(name + " holds code too");
      break;
    }
  for (const FileExport& e : f.exports)
    if (section_holding(f, e.rva) == index) wrong.push_back(printable_text(e.name) + " lies in " + name + " too");
  if (!wrong.empty()) return failed(join_words(wrong));
  return passed("the resource directory and its data alone in " + section_text(s));
}

Finding check_relocations(const CheckContext& c) {
  const ModuleFile& f = c.file;
  // Either sign is enough: no relocations found, or the flag in the header that says they were
  // stripped.
  if (!f.has_base_relocations || is(f.characteristics, file_relocs_stripped))
    return failed("the file has no base relocations: it loads only at its preferred base " + hex32(f.image_base));
  std::vector<std::string> wrong;
  // Every relocation adjusts an address of the module, as linked.
  const CodeSpace& space = *c.space;
  for (const ImageRelocation& r : f.relocations) {
    const uint64_t at = space.base + r.address;
    if (!space.in_image(at) || !space.in_image(at + 3)) continue;  // the reader has refused these
    uint32_t word = 0;
    // Builds the 32-bit word from its highest byte down, as the i386 stores the lowest first: the
    // bytes 00 20 00 10 give 0x10002000.
    for (int i = 3; i >= 0; --i) word = word << 8 | space.bytes[static_cast<size_t>(r.address + i)];
    // The address just past the image is accepted, since code may hold the end of an array as a
    // limit. With a base of 0x10000000 and a size of 0x6000, 0x10006000 passes and 0x10006001 does
    // not.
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
  // Three instructions are told in full and the rest as a number, so that a module with no
  // relocations for its code does not flood the report.
  for (size_t i = 0; i < unrelocated.size() && i < 3; ++i)
    wrong.push_back(unrelocated[i]->instruction + " at " + module_offset(space, unrelocated[i]->address) + " (in " +
                    unrelocated[i]->root + ") " + unrelocated[i]->detail);
  if (unrelocated.size() > 3) wrong.push_back(std::to_string(unrelocated.size() - 3) + " more such instructions");
  // The records: decoded as linked, at the preferred base, they must come out as decoded with the
  // relocations applied at another; an address the relocations miss points elsewhere there.
  ModuleFile linked = f;
  // Clearing the copy's relocations makes decode_gauge read the addresses as the linker wrote
  // them, to set against c.gauge.
  linked.relocations.clear();
  try {
    const DecodedGauge at_base = decode_gauge(linked);
    const DecodedGauge& moved = *c.gauge;
    // Offsets from the image's start are compared, not addresses, because the two decodings have
    // different bases. The element counts are compared first, which makes it sound to index both
    // lists with the same i below.
    bool alike = at_base.code_offsets() == moved.code_offsets() && at_base.elements().size() == moved.elements().size();
    for (size_t i = 0; alike && i < moved.elements().size(); ++i)
      alike = at_base.image_offset(at_base.elements()[i].element) == moved.image_offset(moved.elements()[i].element);
    if (!alike) wrong.push_back("the records decode differently at the preferred base and at another");
  } catch (const BenchError& e) {
    wrong.push_back(std::string("the records decode once relocated, but not as linked at the preferred base: ") +
                    e.what());
  }
  if (!wrong.empty()) return failed(join_words(wrong));
  return passed(std::to_string(f.relocations.size()) + " relocations cover the " +
                std::to_string(c.walk->absolute_addresses) +
                " absolute addresses in the reachable code, and the records decode alike at the preferred base and "
                "at another");
}

Finding check_checksum(const CheckContext& c) {
  StoredChecksum sum;
  try {
    // A header that the reader cannot make sense of throws, and its message becomes the failure.
    sum = read_pe_checksum(*c.file.bytes);
  } catch (const BenchError& e) {
    return failed(e.what());
  }
  // A stored zero is told apart from a wrong sum, since it means that no checksum was written
  // rather than that the bytes changed afterwards.
  if (sum.computed != sum.stored)
    return failed("the header holds " + hex32(sum.stored) + ", the file's bytes give " + hex32(sum.computed) +
                  (sum.stored == 0 ? " (no checksum was written" : " (the file changed after it was written") +
                  "; check --fix-checksum writes the true one)");
  return passed(hex32(sum.computed));
}

Finding check_imports(const CheckContext& c) {
  std::vector<std::string> wrong, shown;
  for (const FileImport& i : c.file.imports) {
    const std::string name = printable_text(i.library) + "!" + printable_text(i.function);
    shown.push_back(name);
    bool ok = false;
    for (const std::string& a : c.options.allowed_imports) {
      const size_t bang = a.find('!');
      // An allowed import is written library!function. The library is compared without regard to
      // case, as Windows does with file names, and the function exactly, as its export lookup
      // does. So "KERNEL32.dll!Sleep" allows kernel32.dll!Sleep but not kernel32.dll!sleep. An
      // entry with no "!" matches nothing.
      ok = ok || (bang != std::string::npos && lower(a.substr(0, bang)) == lower(i.library) &&
                  a.substr(bang + 1) == i.function);
    }
    if (!ok) wrong.push_back(name);
  }
  if (!wrong.empty()) return failed("imports " + join_words(wrong));
  // An empty import table passes whatever the allowed list holds: the list permits imports and
  // does not demand them.
  return passed(shown.empty() ? "imports nothing" : "imports " + join_words(shown));
}

Finding check_tls(const CheckContext& c) {
  std::vector<std::string> wrong;
  if (c.file.pe.directories[directory_tls].rva || c.file.pe.directories[directory_tls].size)
    wrong.push_back("a TLS directory, whose callbacks the loader runs before the entry");
  // The rfind from position 0 is a test for a prefix, so ".tls$" with any ending is caught along
  // with ".tls" itself, while a name such as ".tlsx" is not.
  for (const FileSection& s : c.file.sections)
    if (s.name == ".tls" || s.name.rfind(".tls$", 0) == 0) wrong.push_back("a " + printable_text(s.name) + " section");
  if (!wrong.empty()) return failed("the file has " + join_words(wrong));
  return passed("no TLS directory, no .tls section");
}

// The entry's three 32-bit arguments (the instance, the reason, a reserved word), which it pops.
constexpr uint32_t entry_argument_bytes = 12;

Finding check_entry(const CheckContext& c) {
  const ModuleFile& f = c.file;
  if (f.entry_point_rva == 0) return passed("no entry routine: the loader calls nothing");
  const std::string at = "the entry at module+" + hex(f.entry_point_rva);
  // The walk was made earlier, with the entry as one of its roots, and is looked up by address
  // rather than by offset, hence the base. No walk for it is a failure, as nothing could then be
  // said of what the entry does.
  const RootWalk* walk = c.root_walk(c.space->base + f.entry_point_rva);
  if (!walk) return failed(at + " cannot be followed");
  std::vector<std::string> wrong;
  if (walk->calls || !walk->imports.empty()) {
    std::string calls = "makes " + std::to_string(walk->calls) + (walk->calls == 1 ? " call" : " calls");
    if (!walk->imports.empty()) calls += ", of " + join_words(walk->imports);
    wrong.push_back(calls);
  }
  if (!walk->memory_writes.empty()) {
    std::vector<std::string> places;
    for (const WalkPlace& w : walk->memory_writes) {
      std::string place = w.instruction + " at " + module_offset(*c.space, w.address);
      // A write's target may lie outside the image, and then no record can be named. Inside it,
      // the base is taken off because record_field_at expects an offset, and an empty answer
      // leaves the place told by its instruction alone.
      if (c.space->in_image(w.target))
        if (const std::string field = record_field_at(c, w.target - c.space->base); !field.empty())
          place += ", into " + field;
      places.push_back(place);
    }
    wrong.push_back("writes memory (" + first_of(places) + ")");
  }
  if (!walk->backward_branches.empty()) {
    std::vector<std::string> places;
    for (const WalkPlace& w : walk->backward_branches)
      places.push_back(w.instruction + " at " + module_offset(*c.space, w.address));
    wrong.push_back("has a loop: a backward branch (" + first_of(places) + ")");
  }
  // What it returns, on each way through it: 1 for every reason, popping its three arguments.
  std::vector<std::string> not_one, not_popped;
  bool untold = false;
  for (const EntryReturn& r : entry_returns(*c.space, c.space->base + f.entry_point_rva)) {
    const std::string place = r.instruction + " at " + module_offset(*c.space, r.address);
    // An eax that the analysis could not settle is neither right nor wrong, so it is noted and
    // leaves the verdict to the other findings. It changes the wording of a pass at the end.
    if (!r.eax)
      untold = true;
    else if (*r.eax != 1)
      not_one.push_back(place + " with " + std::to_string(*r.eax) + " in eax");
    // The loader calls the entry as stdcall, where the called routine removes its arguments. A
    // plain ret pops 0 bytes and is told here; ret 12 is what fits.
    if (r.popped != entry_argument_bytes)
      not_popped.push_back(place + ", which pops " + std::to_string(r.popped) + " bytes");
  }
  std::vector<std::string> returns;
  if (!not_one.empty())
    returns.push_back("returns other than 1 (" + first_of(not_one) +
                      "), which fails the load or the thread it was called for");
  if (!not_popped.empty())
    returns.push_back("returns without popping its " + std::to_string(entry_argument_bytes) + " bytes of arguments (" +
                      first_of(not_popped) + "), which leaves the loader's stack unbalanced");
  if (!wrong.empty() || !returns.empty()) {
    std::string text = at;
    if (!wrong.empty()) text += " " + join_words(wrong) + ": work the loader runs at every load and thread";
    // Joins the two groups into one sentence: with work found as well, the returns follow after ";
    // it ", otherwise they follow the entry's address directly.
    if (!returns.empty()) text += (wrong.empty() ? " " : "; it ") + join_words(returns);
    return failed(text);
  }
  return passed(at + " runs " + std::to_string(walk->instructions) +
                " instructions, calls nothing, writes no memory, has no loop and " +
                (untold ? "pops its arguments (what it returns is not told by its code alone: contract.entry runs it)"
                        : "returns 1, popping its arguments"));
}

}  // namespace bench::check
