// check --against ORIGINAL: what a re-skin changed, against the module it was made from. A
// re-skin may change the bitmaps' pictures and nothing the host or the records rely on: every
// section but the resources keeps its bytes (and the header all but the sizes and checksum a
// resource edit changes), each bitmap the elements name keeps its size and format, the
// resources keep the original's language, and a changed version record is told. What the checks
// of the module alone already fail (a missing or undecodable bitmap, several languages, a version
// record out of its format) is named there and not failed again here.
#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "bench/check/check_context.h"
#include "bench/file/byte_reader.h"
#include "bench/file/dib_image.h"
#include "bench/file/element_points.h"
#include "bench/file/elf_file.h"
#include "bench/file/version_record.h"
#include "bench/sys/bench_error.h"
#include "bench/sys/printable_text.h"

namespace bench::check {

namespace {

// Requires options.against to be set; run_static_checks calls the against checks only under that
// condition.
const ModuleFile& original_of(const CheckContext& c) { return *c.options.against; }
Bytes bytes_of(const ModuleFile& f) { return *f.bytes; }

std::optional<Finding> other_format(const CheckContext& c) {
  if (original_of(c).format == c.file.format) return std::nullopt;
  return skipped("the original is a module of another format (against.sections)");
}

// A PE file's resource section is known by where the resource directory points, not by its name,
// and must start exactly there. An RVA of 0 means no resource directory and matches no section. An
// ELF file has no such directory, so its section is known by name.
bool is_resource_section(const ModuleFile& f, const FileSection& s) {
  if (f.format != ModuleFile::Format::pe32) return s.name == elf_resource_section_name;
  const uint32_t rva = f.pe.directories[directory_resource].rva;
  return rva != 0 && s.rva == rva;
}

// A header field by place and width, as messages name it.
struct Field {
  // The place is relative to the header the table describes: the COFF header, which follows the
  // 4-byte signature, or the optional header after it.
  uint32_t at, width;
  const char* name;
};
constexpr Field coff_fields[] = {{0, 2, "Machine"},          {2, 2, "NumberOfSections"},
                                 {4, 4, "TimeDateStamp"},    {8, 4, "PointerToSymbolTable"},
                                 {12, 4, "NumberOfSymbols"}, {16, 2, "SizeOfOptionalHeader"},
                                 {18, 2, "Characteristics"}};
// With the three fields left out, the entries cover the 96 bytes before the data directories. One
// entry may span several fields: the 16 bytes at 72 are four 4-byte sizes.
constexpr Field optional_fields[] = {{0, 2, "Magic"},
                                     {2, 2, "the linker version"},
                                     {4, 4, "SizeOfCode"},
                                     {12, 4, "SizeOfUninitializedData"},
                                     {16, 4, "AddressOfEntryPoint"},
                                     {20, 4, "BaseOfCode"},
                                     {24, 4, "BaseOfData"},
                                     {28, 4, "ImageBase"},
                                     {32, 4, "SectionAlignment"},
                                     {36, 4, "FileAlignment"},
                                     {40, 4, "the operating system version"},
                                     {44, 4, "the image version"},
                                     {48, 4, "the subsystem version"},
                                     {52, 4, "Win32VersionValue"},
                                     {60, 4, "SizeOfHeaders"},
                                     {68, 2, "Subsystem"},
                                     {70, 2, "DllCharacteristics"},
                                     {72, 16, "the stack and heap sizes"},
                                     {88, 4, "LoaderFlags"},
                                     {92, 4, "NumberOfRvaAndSizes"}};
// SizeOfInitializedData (8), SizeOfImage (56) and CheckSum (64) follow the resources' size.
constexpr const char* directory_names[16] = {
    "export",         "import",       "resource",       "exception", "certificate", "base relocation",
    "debug",          "architecture", "global pointer", "TLS",       "load config", "bound import",
    "import address", "delay import", "CLR runtime",    "reserved"};

// A range that runs past the end of either file counts as different, and memcmp is then not
// reached.
bool same_bytes(Bytes a, uint64_t a_at, Bytes b, uint64_t b_at, uint64_t length) {
  return fits(a.size(), a_at, length) && fits(b.size(), b_at, length) &&
         std::memcmp(a.data() + a_at, b.data() + b_at, length) == 0;
}

// Gathers the differences in changed instead of stopping at the first, so that one run names them
// together; the check passes only with that list empty.
Finding pe_sections(const CheckContext& c) {
  const ModuleFile &now = c.file, &was = original_of(c);
  const Bytes a = bytes_of(now), b = bytes_of(was);
  std::vector<std::string> changed;
  const uint32_t pe = read_u32(a, 0x3C), pe_was = read_u32(b, 0x3C);
  if (pe != pe_was || !same_bytes(a, 0, b, 0, pe)) changed.push_back("the DOS header or stub");
  for (const Field& f : coff_fields)
    if (!same_bytes(a, pe + 4 + f.at, b, pe + 4 + f.at, f.width))
      changed.push_back(std::string("the header's ") + f.name);
  const uint64_t optional = uint64_t{pe} + 24;
  for (const Field& f : optional_fields)
    if (!same_bytes(a, optional + f.at, b, optional + f.at, f.width))
      changed.push_back(std::string("the header's ") + f.name);
  // The relocations may move when the resources outgrow the room before them; nothing in the
  // module points at them, and their own bytes must stay.
  const std::vector<FileSection>& sections = now.sections;
  std::optional<std::string> moved;
  for (uint32_t i = 0; i < 16; ++i) {
    const DataDirectory d = now.pe.directories[i], o = was.pe.directories[i];
    // A resource directory that moved is not let through here and is told below; one that changed
    // in size alone is.
    if (i == directory_resource && d.rva == o.rva) continue;  // the resources' size follows them
    // For example, relocations of unchanged size going from RVA 0x5000 to 0x7000 pass here; a
    // change of size falls through to the comparison below.
    if (i == directory_base_relocation && d.size == o.size && d.rva != o.rva)
      continue;  // checked with its section below
    if (d.rva != o.rva || d.size != o.size) changed.push_back(std::string("the ") + directory_names[i] + " directory");
  }
  // Sections are paired by index, so with unequal counts there are no pairs to rely on and the
  // counts alone are told.
  if (sections.size() != was.sections.size()) {
    changed.push_back("the number of sections (" + std::to_string(was.sections.size()) + ", now " +
                      std::to_string(sections.size()) + ")");
  } else {
    std::vector<std::string> kept;
    for (size_t i = 0; i < sections.size(); ++i) {
      const FileSection &s = sections[i], &o = was.sections[i];
      const std::string name = printable_text(o.name);
      if (s.name != o.name || s.characteristics != o.characteristics) {
        changed.push_back("section " + name + "'s name or flags");
        continue;
      }
      // Name and flags have been compared by now, so the resource section is free in its size and
      // contents but not in those.
      if (is_resource_section(was, o)) continue;
      // The section is recognised in the original by its directory; the test for 0 keeps an absent
      // directory from matching a section at RVA 0.
      const bool relocations = was.pe.directories[directory_base_relocation].rva == o.rva && o.rva != 0;
      if (s.rva != o.rva) {
        // A move is accepted only when the new directory points at the section's new start. With
        // the section now at 0x7000 and the directory still at 0x5000 the difference is 0x2000,
        // and the address is told as changed.
        if (!relocations || s.rva - now.pe.directories[directory_base_relocation].rva != 0) {
          changed.push_back("section " + name + "'s address (RVA " + hex(o.rva) + ", now " + hex(s.rva) + ")");
          continue;
        }
        moved = name + " moved from RVA " + hex(o.rva) + " to " + hex(s.rva) + " as the resources grew";
      }
      // The sizes are compared first, so that o.file_size is the right length for both files. The
      // file offsets may differ, since growing resources can push later data along.
      if (s.virtual_size != o.virtual_size || s.file_size != o.file_size ||
          !same_bytes(a, s.file_offset, b, o.file_offset, o.file_size))
        changed.push_back("the bytes of section " + name);
      else
        kept.push_back(name);
    }
    if (changed.empty()) {
      std::string text = "the headers (but the resources' size, SizeOfImage, SizeOfInitializedData and CheckSum) and " +
                         std::to_string(kept.size()) + " sections (" + join_words(kept) +
                         ") are the original's byte for byte";
      if (moved) text += "; " + *moved + ", its bytes the original's";
      return passed(text);
    }
  }
  return failed("changed: " + join_words(changed) +
                ". A re-skin changes the resources alone; the code, the records and the tables that point at them "
                "must stay as the module was built");
}

Finding elf_sections(const CheckContext& c) {
  const ModuleFile &now = c.file, &was = original_of(c);
  const Bytes a = bytes_of(now), b = bytes_of(was);
  std::vector<std::string> changed, kept;
  // An ELF64 header is 64 bytes long and holds the offsets of the program and section header
  // tables, so a file in which either table moved is told here.
  if (!same_bytes(a, 0, b, 0, 64)) changed.push_back("the ELF header");
  const uint64_t phoff = read_u64(a, 32), phoff_was = read_u64(b, 32);
  // Entry size times entry count: 56 bytes times 9 entries makes 504. The first factor is widened
  // because two 16-bit values would be multiplied as int, which 65535 times 65535 overflows.
  const uint64_t ph_size = uint64_t{read_u16(a, 54)} * read_u16(a, 56);
  if (phoff != phoff_was || !same_bytes(a, phoff, b, phoff_was, ph_size)) changed.push_back("the program headers");
  if (now.sections.size() != was.sections.size()) {
    changed.push_back("the number of sections");
  } else {
    const uint64_t table = read_u64(a, 40), table_was = read_u64(b, 40);
    // Takes sections[i] to be entry i of the section header table, at 64 bytes each, so entry 3
    // lies 192 bytes into the table.
    for (size_t i = 0; i < now.sections.size(); ++i) {
      const FileSection &s = now.sections[i], &o = was.sections[i];
      const std::string name = printable_text(o.name);
      const bool resources = o.name == elf_resource_section_name;
      // The resource section's header may name another place and size; no other may differ.
      const uint64_t at = table + 64 * i, at_was = table_was + 64 * i;
      // In an ELF64 section header, bytes 0 to 23 hold name, type, flags and address, and bytes 40
      // to 63 link, info, alignment and entry size. The 16 between them, file offset and size, are
      // left to the next comparison, which the resource section does not reach.
      if (s.name != o.name || !same_bytes(a, at, b, at_was, 24) || !same_bytes(a, at + 40, b, at_was + 40, 24)) {
        changed.push_back("section " + name + "'s header");
        continue;
      }
      if (resources) continue;
      // Here offset and size must match as well, so unlike a PE section an ELF section may not
      // move within the file. An unnamed section, such as the null entry at index 0, is compared
      // but not listed in kept.
      if (!same_bytes(a, at + 24, b, at_was + 24, 16) || !same_bytes(a, s.file_offset, b, o.file_offset, o.file_size))
        changed.push_back("the bytes of section " + name);
      else if (!name.empty())
        kept.push_back(name);
    }
  }
  if (changed.empty())
    return passed("the ELF and program headers and " + std::to_string(kept.size()) +
                  " sections are the original's byte for byte; " + elf_resource_section_name + " holds the resources");
  return failed("changed: " + join_words(changed) + ". A re-skin changes the resources alone");
}

std::string size_text(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

// The header fields that vary between modules' bitmaps (the modules read none of them, and a
// host draws the bitmap alike), as messages name them: changed, they are told, not failed.
std::vector<std::string> header_changes(const DibHeader& now, const DibHeader& was) {
  std::vector<std::string> changes;
  const auto compare = [&](const char* name, int64_t a, int64_t b) {
    if (a != b) changes.push_back(std::string(name) + " " + std::to_string(b) + ", now " + std::to_string(a));
  };
  compare("colours used", now.colours_used, was.colours_used);
  compare("important colours", now.important_colours, was.important_colours);
  compare("horizontal resolution", now.x_pixels_per_metre, was.x_pixels_per_metre);
  compare("vertical resolution", now.y_pixels_per_metre, was.y_pixels_per_metre);
  // Only a switch between zero and non-zero is told: an uncompressed bitmap may leave this field
  // 0, and two different non-zero sizes are passed over.
  if ((now.image_size == 0) != (was.image_size == 0))
    changes.push_back(std::string("the image size ") + (was.image_size ? "filled in, now 0" : "0, now filled in"));
  return changes;
}

// The points measured in bitmap `id` that lie outside a bitmap of this size, and the bitmaps
// placed with their top-left there that reach past it.
std::vector<std::string> points_outside(const std::vector<MeasuredPoint>& points, uint32_t id, int width, int height) {
  std::vector<std::string> outside;
  for (const MeasuredPoint& p : points) {
    // A negative id is dropped before the cast, which would turn -1 into 4294967295.
    if (!p.bound || p.bitmap_id < 0 || static_cast<uint32_t>(p.bitmap_id) != id) continue;
    // A box may touch the far edge, a point may not lie on it: in a bitmap 100 wide, a box at x 90
    // of width 10 fits, while a point at x 100 is outside. The sums are taken in 64 bits so that
    // large coordinates cannot overflow.
    const bool in = p.is_box()
                        ? p.x >= 0 && p.y >= 0 && int64_t{p.x} + p.width <= width && int64_t{p.y} + p.height <= height
                        : p.x >= 0 && p.y >= 0 && p.x < width && p.y < height;
    if (!in)
      outside.push_back("\"" + p.element + "\" " + p.meaning + " (" + std::to_string(p.x) + ", " + std::to_string(p.y) +
                        ")");
  }
  return outside;
}

}  // namespace

Finding check_against_sections(const CheckContext& c) {
  const ModuleFile& was = original_of(c);
  if (was.format != c.file.format)
    return failed("the original is " + std::string(was.format == ModuleFile::Format::pe32 ? "a PE" : "an ELF") +
                  " module and this one " + (c.pe ? "a PE" : "an ELF") + " module: it is no re-skin of it");
  return c.pe ? pe_sections(c) : elf_sections(c);
}

// Pairs the resources of both modules by key and sorts the differences into four lists, which
// decide the outcome at the end. Resizing a bitmap fails only when an element names it, so the
// names are gathered first.
Finding check_against_resources(const CheckContext& c) {
  if (const auto skip = other_format(c)) return *skip;
  const ModuleFile &now = c.file, &was = original_of(c);
  // What the elements name, from the records (the original's, if these do not decode).
  std::optional<DecodedGauge> original_gauge;
  const DecodedGauge* gauge = c.gauge.get();
  // gauge ends up pointing at this module's records, at the original's, held by the optional until
  // the function returns, or at nothing. In the last case named and points stay empty, so a
  // resized bitmap is a note and not a fault.
  if (!gauge) try {
      original_gauge.emplace(decode_gauge(was));
      gauge = &*original_gauge;
    } catch (const BenchError&) {
    }
  std::map<uint32_t, std::string> named;
  std::vector<MeasuredPoint> points;
  if (gauge) {
    // A negative bitmap id names no bitmap. emplace keeps the first path, so a bitmap shared by
    // several elements is reported under the first of them.
    for (const ElementNode& node : gauge->elements())
      if (node.element->bitmap_id >= 0) named.emplace(static_cast<uint32_t>(node.element->bitmap_id), node.path);
    points = measured_points(gauge->elements());
  }
  const auto key = [](const FileResource& r) { return std::tuple(r.type, r.id, r.type_name, r.name); };
  const auto name_of = [](const FileResource& r) {
    if (r.type == resource_type_bitmap && r.name.empty() && r.type_name.empty())
      return "bitmap " + bitmap_name(static_cast<int32_t>(r.id));
    return "resource type " + (r.type_name.empty() ? std::to_string(r.type) : printable_text(r.type_name)) + " " +
           (r.name.empty() ? hex(r.id) : "\"" + printable_text(r.name) + "\"");
  };
  // Each resource by type and identifier, the first of its languages (the one an element gets).
  std::map<std::tuple<uint32_t, uint32_t, std::string, std::string>, const FileResource*> before, after;
  // emplace ignores a key it already holds, which is how the first language wins. Version records
  // are left to check_against_version.
  for (const FileResource& r : was.resources)
    if (r.type != resource_type_version) before.emplace(key(r), &r);
  for (const FileResource& r : now.resources)
    if (r.type != resource_type_version) after.emplace(key(r), &r);

  // An entry in faults fails the check. notes and told_elsewhere make it a warning, the latter
  // naming the check of the module alone that covers the matter. replaced leaves it passed: it
  // holds the swaps a re-skin is for.
  std::vector<std::string> faults, notes, replaced, told_elsewhere;
  for (const auto& [k, old] : before) {
    const std::string name = name_of(*old);
    const bool is_bitmap = old->type == resource_type_bitmap && old->name.empty() && old->type_name.empty();
    const auto by = is_bitmap ? named.find(old->id) : named.end();
    const std::string named_by = by != named.end() ? ", named by \"" + by->second + "\"," : "";
    const auto found = after.find(k);
    if (found == after.end()) {
      if (by != named.end())
        told_elsewhere.push_back(name + named_by + " is gone (records.tree)");
      else
        notes.push_back(name + " removed");
      continue;
    }
    const FileResource& r = *found->second;
    if (r.data == old->data) continue;
    if (!is_bitmap) {
      notes.push_back(name + " changed");
      continue;
    }
    // Two try blocks, so that each decode can fail alone and the empty optional shows which
    // picture is out of format.
    std::optional<DibImage> a, b;
    try {
      a = decode_dib(r.data);
    } catch (const BenchError&) {
    }
    try {
      b = decode_dib(old->data);
    } catch (const BenchError&) {
    }
    if (!a) {
      (by != named.end() ? told_elsewhere : notes)
          .push_back(name + " is not in the module's format (resources.bitmaps)");
      continue;
    }
    if (!b) {
      replaced.push_back(name + " (" + size_text(a->width(), a->height()) + ", in place of one not in the format)");
      continue;
    }
    std::vector<std::string> changes = header_changes(a->header, b->header);
    const bool resized = a->width() != b->width() || a->height() != b->height();
    if (resized) {
      std::string text = name + named_by + " is " + size_text(a->width(), a->height()) + ", the original's " +
                         size_text(b->width(), b->height());
      if (by != named.end()) {
        // The points are tested against the new size, yet the list affects the wording alone. A
        // pivot at (50, 50) is named when 100x100 shrinks to 40x40; at 200x200 it is still inside,
        // and the resize is a fault all the same.
        const std::vector<std::string> outside = points_outside(points, old->id, a->width(), a->height());
        text += outside.empty() ? "; the points measured in it all still lie inside it, but they were placed for the "
                                  "original's size"
                                : "; now outside it: " + join_words(outside);
        faults.push_back(text);
      } else {
        notes.push_back(text);
      }
    }
    if (!changes.empty()) notes.push_back(name + "'s header fields changed: " + join_words(changes));
    if (!resized && changes.empty()) replaced.push_back(name + " (" + size_text(a->width(), a->height()) + ")");
  }
  for (const auto& [k, r] : after)
    if (!before.count(k)) notes.push_back(name_of(*r) + " added, which no element names");
  // A copy of a replaced bitmap left as it was still shows the old picture where it is drawn.
  for (const auto& [k, old] : before) {
    const auto found = after.find(k);
    if (old->type != resource_type_bitmap || !old->name.empty() || !old->type_name.empty() || found == after.end() ||
        found->second->data == old->data)
      continue;
    // If bitmaps 101 and 102 held the same picture and only 101 was replaced, 102 is named here. A
    // copy that is gone or was changed itself is passed over, as the first loop has dealt with it.
    for (uint32_t copy : bitmap_copies(was, old->id)) {
      const FileResource* kept = find_resource(now, resource_type_bitmap, copy);
      if (!kept || kept->data != old->data) continue;
      const auto by = named.find(copy);
      notes.push_back("bitmap " + bitmap_name(static_cast<int32_t>(copy)) +
                      (by != named.end() ? ", named by \"" + by->second + "\"," : "") +
                      " still holds the picture it shared with " + bitmap_name(static_cast<int32_t>(old->id)) +
                      ", which was replaced: it shows the old one wherever it is drawn");
    }
  }

  std::string text;
  const auto add = [&](const std::string& part) { text += (text.empty() ? "" : "; ") + part; };
  if (!faults.empty()) add(join_words(faults));
  if (!replaced.empty()) add("replaced with pictures of the same size and format: " + join_words(replaced));
  if (!notes.empty()) add(join_words(notes));
  if (!told_elsewhere.empty()) add(join_words(told_elsewhere));
  // The order of these tests sets the precedence: a fault outweighs the rest, an empty text means
  // nothing differed, and replacements alone pass.
  if (!faults.empty()) return failed(text);
  if (text.empty()) return passed("every resource but the version record is the original's, byte for byte");
  if (!notes.empty() || !told_elsewhere.empty()) return warned(text);
  return passed(text + "; every other resource is the original's");
}

Finding check_against_language(const CheckContext& c) {
  if (const auto skip = other_format(c)) return *skip;
  std::set<uint32_t> was, now;
  for (const FileResource& r : original_of(c).resources) was.insert(r.language);
  for (const FileResource& r : c.file.resources) now.insert(r.language);
  const auto list = [](const std::set<uint32_t>& languages) {
    std::vector<std::string> words;
    for (uint32_t l : languages) words.push_back(std::to_string(l));
    return join_words(words);
  };
  // Several languages are left to resources.language, so that one fault does not fail two checks.
  if (now.size() > 1)
    return skipped("its resources come in several languages (resources.language); the original's are under " +
                   list(was));
  // std::includes needs sorted ranges, which std::set gives. A subset is enough: an original under
  // 1031 and 1033 accepts a module under 1033 alone, and a module without resources passes as
  // well.
  if (now == was || std::includes(was.begin(), was.end(), now.begin(), now.end()))
    return passed("every resource under language " + list(now) + ", as in the original");
  std::vector<std::string> moved;
  for (const FileResource& r : c.file.resources)
    if (!was.count(r.language)) {
      moved.push_back((r.type == resource_type_bitmap ? "bitmap " : "resource type " + std::to_string(r.type) + " ") +
                      bitmap_name(static_cast<int32_t>(r.id)));
      if (moved.size() == 6) break;
    }
  return failed("the resources are under language " + list(now) + ", the original's under " + list(was) + " (" +
                join_words(moved) + (moved.size() == 6 ? " and more" : "") +
                "): a host that looks for the original's language may not find them");
}

Finding check_against_version(const CheckContext& c) {
  if (const auto skip = other_format(c)) return *skip;
  const FileResource* was = find_resource(original_of(c), resource_type_version, 1);
  const FileResource* now = find_resource(c.file, resource_type_version, 1);
  if (!was)
    return now ? warned("the original has no version record; this one has") : passed("neither has a version record");
  // A lost record is left to resources.version, so that one fault is not told twice.
  if (!now) return skipped("the module has no version record (resources.version)");
  // Equal bytes settle it before any parsing, so an unparsable record carried over unchanged
  // passes here.
  if (was->data == now->data) return passed("the original's, byte for byte");
  VersionInfo a, b;
  try {
    a = parse_version_info(now->data);
  } catch (const BenchError&) {
    return skipped("the version record does not parse (resources.version)");
  }
  try {
    b = parse_version_info(was->data);
  } catch (const BenchError&) {
    // The difference is certain from the bytes even though it cannot be itemised, hence a warning
    // where an unparsable new record is a skip.
    return warned("changed; the original's does not parse, so what changed is not told");
  }
  std::vector<std::string> changes;
  // Each 32-bit half holds two 16-bit numbers, the high one first: 0x00010002 and 0x00030004 read
  // 1.2.3.4.
  const auto version = [](uint32_t ms, uint32_t ls) {
    return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." + std::to_string(ls >> 16) + "." +
           std::to_string(ls & 0xFFFF);
  };
  const auto compare = [&](const std::string& what, const std::string& then, const std::string& now_text) {
    if (then != now_text) changes.push_back(what + " " + then + ", now " + now_text);
  };
  compare("file version", version(b.file_version_ms, b.file_version_ls), version(a.file_version_ms, a.file_version_ls));
  compare("product version", version(b.product_version_ms, b.product_version_ls),
          version(a.product_version_ms, a.product_version_ls));
  compare("flags mask", hex32(b.flags_mask), hex32(a.flags_mask));
  compare("flags", hex32(b.flags), hex32(a.flags));
  compare("operating system", hex32(b.file_os), hex32(a.file_os));
  compare("file type", std::to_string(b.file_type), std::to_string(a.file_type));
  compare("file subtype", std::to_string(b.file_subtype), std::to_string(a.file_subtype));
  // The two halves are joined into one 64-bit number in hex; substr(2) drops the second 0x, so 1
  // and 2 give 0x0000000100000002.
  compare("file date", hex32(b.file_date_ms) + hex32(b.file_date_ls).substr(2),
          hex32(a.file_date_ms) + hex32(a.file_date_ls).substr(2));
  // emplace keeps the first value of a repeated key, and the maps let the two records be compared
  // whatever order their strings stand in.
  std::map<std::string, std::string> then, after;
  for (const VersionString& s : b.strings) then.emplace(s.key, s.value);
  for (const VersionString& s : a.strings) after.emplace(s.key, s.value);
  const auto quoted = [](const std::string& s) { return "\"" + printable_text(s) + "\""; };
  for (const auto& [k, v] : then) {
    const auto found = after.find(k);
    if (found == after.end())
      changes.push_back(printable_text(k) + " removed");
    else if (found->second != v)
      changes.push_back(printable_text(k) + " " + quoted(v) + ", now " + quoted(found->second));
  }
  for (const auto& [k, v] : after)
    if (!then.count(k)) changes.push_back(printable_text(k) + " " + quoted(v) + " added");
  if (a.string_tables != b.string_tables) changes.push_back("the string tables' keys");
  if (a.translations != b.translations) changes.push_back("the translations");
  // The bytes are known to differ here, so an empty list still needs an entry to tell.
  if (changes.empty()) changes.push_back("its layout, though every field reads the same");
  return warned("the version record changed: " + join_words(changes) +
                "; the host reads none of it, but a builder's tools show it");
}

}  // namespace bench::check
