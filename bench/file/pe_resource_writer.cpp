// The resource section of a PE module rebuilt with other resources, laid out as the linker lays
// out what a resource compiler gives it: the root directory, then each type's directory followed
// by its identifiers' language directories, then the data entries in the same order, the names,
// and the data, each 8-byte aligned. The section keeps its place; the sections before it keep
// their bytes and addresses, and those after it their bytes. A section after it moves when the
// resources outgrow the room before it, and that only if it holds nothing but the base
// relocations, which no address in the module points at. The header takes the new sizes and the
// file's true checksum.
#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>

#include "bench/file/byte_reader.h"
#include "bench/file/byte_writer.h"
#include "bench/file/pe_checksum.h"
#include "bench/file/resource_writer.h"
#include "bench/sys/bench_error.h"
#include "bench/sys/printable_text.h"

namespace bench {

namespace {

[[noreturn]] void fail(const std::string& why) { throw BenchError("cannot rewrite its resources: " + why); }

// The data directories are numbered as module_file.h names them.
constexpr uint32_t section_initialized_data = 0x40;

// Where the headers' fields stand in the file; the reader has checked that they lie inside it.
struct HeaderPlaces {
  uint64_t optional = 0;  // the optional header
  uint64_t table = 0;     // the section table
  uint32_t directory_count = 0;
  uint64_t directory(uint32_t index) const { return optional + 96 + 8 * uint64_t{index}; }
  uint64_t section(size_t index) const { return table + 40 * uint64_t{index}; }
};

HeaderPlaces header_places(Bytes file) {
  const uint64_t pe = read_u32(file, 0x3C);
  HeaderPlaces h;
  h.optional = pe + 24;
  h.table = h.optional + read_u16(file, pe + 20);
  h.directory_count = read_u32(file, h.optional + 92);
  return h;
}

// A type or an identifier in the tree: named ones sort before numbered ones, names without
// regard to the case of ASCII letters (the loader's search compares them so), numbers
// ascending.
struct TreeKey {
  std::u16string name;  // empty for a number
  uint32_t id = 0;

  static TreeKey of(const std::string& name, uint32_t id) {
    return name.empty() ? TreeKey{{}, id} : TreeKey{utf16_from_utf8(name), 0};
  }
  bool named() const { return !name.empty(); }
  friend bool operator<(const TreeKey& a, const TreeKey& b) {
    if (a.named() != b.named()) return a.named();
    if (!a.named()) return a.id < b.id;
    const auto folded = [](std::u16string text) {
      for (char16_t& c : text)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
      return text;
    };
    return std::pair(folded(a.name), a.name) < std::pair(folded(b.name), b.name);
  }
};

using LanguageMap = std::map<uint32_t, const FileResource*>;
using NameMap = std::map<TreeKey, LanguageMap>;
using TypeMap = std::map<TreeKey, NameMap>;

// Built by appending, not as one sum: GCC 12 misreads such a sum's bounds on i686.
std::string resource_text(const FileResource& r) {
  const auto quoted = [](const std::string& name) {
    std::string text(1, '"');
    text.append(printable_text(name)).push_back('"');
    return text;
  };
  std::string text("type ");
  text.append(r.type_name.empty() ? std::to_string(r.type) : quoted(r.type_name));
  text.append(", identifier ").append(r.name.empty() ? hex(r.id) : quoted(r.name));
  text.append(", language ").append(std::to_string(r.language));
  return text;
}

TypeMap resource_tree(const std::vector<FileResource>& resources) {
  TypeMap tree;
  for (const FileResource& r : resources) {
    if (r.language > 0xFFFF) fail("language " + std::to_string(r.language) + " does not fit in 16 bits");
    if ((r.type_name.empty() && r.type > 0x7FFFFFFF) || (r.name.empty() && r.id > 0x7FFFFFFF))
      fail(resource_text(r) + " is beyond the numbers a resource directory holds");
    const FileResource*& slot = tree[TreeKey::of(r.type_name, r.type)][TreeKey::of(r.name, r.id)][r.language];
    if (slot) fail("two resources of " + resource_text(r));
    slot = &r;
  }
  return tree;
}

// The rebuilt section's bytes, for a section at `section_rva`; `directory_header` is the 12
// bytes that open the original root directory (characteristics, time stamp, version), which
// every directory of the new tree repeats.
std::vector<uint8_t> section_bytes(const TypeMap& tree, uint32_t section_rva, Bytes directory_header) {
  constexpr uint64_t directory_size = 16, entry_size = 8, data_entry_size = 16, data_alignment = 8;
  // Offsets in the section, in the order the bytes are laid out.
  uint64_t at = directory_size + entry_size * tree.size();
  std::map<const NameMap*, uint64_t> type_directory;
  std::map<const LanguageMap*, uint64_t> name_directory;
  for (const auto& [type, names] : tree) {
    type_directory[&names] = at;
    at += directory_size + entry_size * names.size();
    for (const auto& [name, languages] : names) {
      name_directory[&languages] = at;
      at += directory_size + entry_size * languages.size();
    }
  }
  std::map<const FileResource*, uint64_t> data_entry;
  for (const auto& [type, names] : tree)
    for (const auto& [name, languages] : names)
      for (const auto& [language, resource] : languages) {
        data_entry[resource] = at;
        at += data_entry_size;
      }
  std::map<std::u16string, uint64_t> string_at;
  const auto place_string = [&](const TreeKey& key) {
    if (key.named() && string_at.emplace(key.name, at).second) at += 2 + 2 * uint64_t{key.name.size()};
  };
  for (const auto& [type, names] : tree) {
    place_string(type);
    for (const auto& [name, languages] : names) place_string(name);
  }
  at = align_up(at, data_alignment);
  std::map<const FileResource*, uint64_t> data_at;
  uint64_t end = at;
  for (const auto& [type, names] : tree)
    for (const auto& [name, languages] : names)
      for (const auto& [language, resource] : languages) {
        at = align_up(at, data_alignment);
        data_at[resource] = at;
        at += resource->data.size();
        end = align_up(at, data_alignment);  // the last one is padded too
      }
  if (end > 0x7FFFFFFF - uint64_t{section_rva}) fail("the resources would take more than 2 GB");

  std::vector<uint8_t> out(end, 0);
  const auto key_word_of = [&](const TreeKey& key) {
    return key.named() ? 0x80000000u | static_cast<uint32_t>(string_at.at(key.name)) : key.id;
  };
  const auto write_directory_head = [&](uint64_t place, uint16_t named, uint16_t numbered) {
    std::copy(directory_header.begin(), directory_header.end(), out.begin() + static_cast<std::ptrdiff_t>(place));
    write_u16(out, place + 12, named);
    write_u16(out, place + 14, numbered);
  };
  const auto counts = [](const auto& map) {
    uint16_t named = 0;
    for (const auto& [key, value] : map) named += key.named();
    return std::pair<uint16_t, uint16_t>{named, static_cast<uint16_t>(map.size() - named)};
  };
  {
    const auto [named, numbered] = counts(tree);
    write_directory_head(0, named, numbered);
    uint64_t entry = directory_size;
    for (const auto& [type, names] : tree) {
      write_u32(out, entry, key_word_of(type));
      write_u32(out, entry + 4, 0x80000000u | static_cast<uint32_t>(type_directory.at(&names)));
      entry += entry_size;
    }
  }
  for (const auto& [type, names] : tree) {
    const uint64_t place = type_directory.at(&names);
    const auto [named, numbered] = counts(names);
    write_directory_head(place, named, numbered);
    uint64_t entry = place + directory_size;
    for (const auto& [name, languages] : names) {
      write_u32(out, entry, key_word_of(name));
      write_u32(out, entry + 4, 0x80000000u | static_cast<uint32_t>(name_directory.at(&languages)));
      entry += entry_size;
      const uint64_t language_place = name_directory.at(&languages);
      write_directory_head(language_place, 0, static_cast<uint16_t>(languages.size()));
      uint64_t language_entry = language_place + directory_size;
      for (const auto& [language, resource] : languages) {
        write_u32(out, language_entry, language);
        write_u32(out, language_entry + 4, static_cast<uint32_t>(data_entry.at(resource)));
        language_entry += entry_size;
      }
    }
  }
  for (const auto& [resource, place] : data_entry) {
    write_u32(out, place, section_rva + static_cast<uint32_t>(data_at.at(resource)));
    write_u32(out, place + 4, static_cast<uint32_t>(resource->data.size()));
    std::copy(resource->data.begin(), resource->data.end(),
              out.begin() + static_cast<std::ptrdiff_t>(data_at.at(resource)));
  }
  for (const auto& [name, place] : string_at) {
    write_u16(out, place, static_cast<uint16_t>(name.size()));
    for (size_t i = 0; i < name.size(); ++i) write_u16(out, place + 2 + 2 * i, name[i]);
  }
  return out;
}

}  // namespace

std::vector<uint8_t> pe_with_resources(const ModuleFile& module, const std::vector<FileResource>& resources) {
  const std::vector<uint8_t>& file = *module.bytes;
  const HeaderPlaces h = header_places(file);
  const auto directory = [&](uint32_t index) -> std::pair<uint32_t, uint32_t> {
    if (index >= h.directory_count) return {0, 0};
    return {read_u32(file, h.directory(index)), read_u32(file, h.directory(index) + 4)};
  };
  if (resources.empty()) fail("a module keeps at least its version record");
  if (h.directory_count <= directory_resource || directory(directory_resource).first == 0)
    fail("the module has no resource directory");
  if (directory(directory_security).first != 0)
    fail("the file is signed (it holds a certificate table), and a re-skin would break its signature");

  // The section the resources have to themselves, as resource compilers give them one.
  const uint32_t resource_rva = directory(directory_resource).first;
  const std::vector<FileSection>& sections = module.sections;
  const auto extent = [](const FileSection& s) -> uint64_t { return s.virtual_size ? s.virtual_size : s.file_size; };
  size_t k = sections.size();
  for (size_t i = 0; i < sections.size(); ++i)
    if (sections[i].rva == resource_rva) k = i;
  if (k == sections.size())
    fail("its resource directory does not start a section of its own, so the resources share their section");
  const FileSection& rsrc = sections[k];
  const std::string rsrc_name = printable_text(rsrc.name);
  const auto within = [&](uint32_t rva, const FileSection& s) { return rva >= s.rva && rva - s.rva < extent(s); };
  for (uint32_t i = 0; i < h.directory_count; ++i) {
    const auto [rva, size] = directory(i);
    if (i == directory_resource || i == directory_security || rva == 0) continue;
    if (within(rva, rsrc)) fail("section " + rsrc_name + " holds other tables beside the resources");
  }
  if (rsrc.file_size == 0) fail("section " + rsrc_name + " holds no bytes in the file");
  const uint64_t rsrc_end = uint64_t{rsrc.file_offset} + rsrc.file_size;
  for (size_t i = 0; i < sections.size(); ++i) {
    if (i == k || sections[i].file_size == 0) continue;
    const bool before = uint64_t{sections[i].file_offset} + sections[i].file_size <= rsrc.file_offset;
    if (i < k ? !before : sections[i].file_offset < rsrc_end)
      fail("the sections do not stand in the file in the order of their addresses");
  }

  const uint32_t file_alignment = module.file_alignment ? module.file_alignment : 1;
  const uint32_t section_alignment = module.section_alignment ? module.section_alignment : 1;
  const std::vector<uint8_t> rebuilt =
      section_bytes(resource_tree(resources), rsrc.rva, Bytes(file).subspan(rsrc.file_offset, 12));
  const uint64_t raw_size = align_up(rebuilt.size(), file_alignment);
  uint64_t virtual_size = rebuilt.size();

  // Room before the next section: the sections after may move only if each holds the base
  // relocations alone, which nothing in the module points at; they then follow the new section
  // at once. The loader refuses an image whose sections leave a gap in memory, so sections that
  // stay where they are take a virtual size that reaches them.
  int64_t address_shift = 0;
  if (k + 1 < sections.size()) {
    const auto [relocations_rva, relocations_size] = directory(directory_base_relocation);
    bool movable = true;
    for (size_t i = k + 1; i < sections.size(); ++i) {
      const bool relocations_alone = relocations_rva == sections[i].rva && relocations_size <= extent(sections[i]);
      bool other_table = false;
      for (uint32_t d = 0; d < h.directory_count; ++d) {
        const auto [rva, size] = directory(d);
        if (d != directory_base_relocation && d != directory_security && rva != 0 && within(rva, sections[i]))
          other_table = true;
      }
      movable = movable && relocations_alone && !other_table;
    }
    const uint64_t next = sections[k + 1].rva;
    const uint64_t needed = align_up(uint64_t{rsrc.rva} + virtual_size, section_alignment);
    if (movable) {
      address_shift = static_cast<int64_t>(needed) - static_cast<int64_t>(next);
    } else if (needed > next) {
      fail("the resources grow past section " + printable_text(sections[k + 1].name) +
           ", which follows them and holds more than the base relocations, so it cannot move");
    } else {
      virtual_size = std::max<uint64_t>(virtual_size, next - rsrc.rva - section_alignment + 1);
    }
  }
  const int64_t file_shift = static_cast<int64_t>(raw_size) - static_cast<int64_t>(rsrc.file_size);
  if (file_shift != 0 && h.directory_count > directory_debug && directory(directory_debug).first != 0)
    fail("its debug directory names places in the file, which the resources' new size would move");

  // The file: what stands before the section, the new section, then the rest shifted.
  std::vector<uint8_t> out(file.begin(), file.begin() + rsrc.file_offset);
  out.insert(out.end(), rebuilt.begin(), rebuilt.end());
  out.resize(out.size() + (raw_size - rebuilt.size()), 0);
  out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(rsrc_end), file.end());

  write_u32(out, h.section(k) + 8, static_cast<uint32_t>(virtual_size));
  write_u32(out, h.section(k) + 16, static_cast<uint32_t>(raw_size));
  uint64_t image_end = 0;
  for (size_t i = 0; i < sections.size(); ++i) {
    uint64_t rva = sections[i].rva, size = extent(sections[i]);
    if (i == k) size = virtual_size;
    if (i > k) {
      rva = static_cast<uint64_t>(static_cast<int64_t>(rva) + address_shift);
      write_u32(out, h.section(i) + 12, static_cast<uint32_t>(rva));
      if (sections[i].file_size != 0)
        write_u32(out, h.section(i) + 20,
                  static_cast<uint32_t>(static_cast<int64_t>(sections[i].file_offset) + file_shift));
    }
    image_end = std::max(image_end, align_up(rva + size, section_alignment));
  }
  write_u32(out, h.directory(directory_resource) + 4, static_cast<uint32_t>(rebuilt.size()));
  if (address_shift != 0) {
    const uint32_t relocations_rva = directory(directory_base_relocation).first;
    write_u32(out, h.directory(directory_base_relocation),
              static_cast<uint32_t>(static_cast<int64_t>(relocations_rva) + address_shift));
  }
  write_u32(out, h.optional + 56, static_cast<uint32_t>(image_end));  // SizeOfImage
  if (rsrc.characteristics & section_initialized_data)
    write_u32(out, h.optional + 8, static_cast<uint32_t>(read_u32(file, h.optional + 8) + file_shift));
  const uint64_t checksum_field = h.optional + 64;
  write_u32(out, checksum_field, pe_checksum(out, checksum_field));
  return out;
}

}  // namespace bench
