/*
 * Turns a compiled resource stream into a list of resources and back. Both directions rely on
 * read_entries for one checked walk: parse_res_stream copies what it finds into FileResource
 * records, while rewrite_res_stream looks entries up by type, name and language to reuse their
 * headers. Errors met while reading get the prefix "malformed resource stream"; errors about the
 * resources to be written do not.
 */
#include "bench/file/res_stream.h"

#include <algorithm>

#include "bench/file/byte_reader.h"
#include "bench/file/byte_writer.h"
#include "bench/sys/bench_error.h"

namespace bench {
namespace {

[[noreturn]] void fail(const std::string& message) { throw BenchError(message); }

// A resource type or name field: 0xFFFF and a 16-bit identifier, or a terminated UTF-16 string.
ResourceName read_res_name(Bytes header, uint64_t& at, const std::string& entry, const char* what) {
  if (!fits(header.size(), at, 2)) fail(entry + ": " + what + " lies past the end of the header");
  if (read_u16(header, at) == 0xFFFF) {
    if (!fits(header.size(), at, 4)) fail(entry + ": " + what + " lies past the end of the header");
    ResourceName name{.id = read_u16(header, at + 2)};
    at += 4;
    return name;
  }
  const auto units = utf16_length(header, at, header.size());
  if (!units) fail(entry + ": " + what + " name is not terminated within the header");
  ResourceName name{.name = utf8_from_utf16(header, at, *units)};
  // Steps over the terminator too: a name of 4 units takes 10 bytes.
  at += 2 * (*units + 1);
  return name;
}

// header and data are views into the stream, so an entry must not outlive the bytes it was read
// from; the two names are copies.
struct StreamEntry {
  Bytes header;  // the whole header, its sizes first
  ResourceName type, name;
  uint16_t language = 0;
  Bytes data;
};

// The entries after the opening marker. Every entry's header and data are its own bytes of the
// stream, so one pass reads each byte of it once at most.
std::vector<StreamEntry> read_entries(Bytes bytes) {
  constexpr uint64_t minimum_header = 32;  // sizes, two identifiers and the fixed fields
  std::vector<StreamEntry> entries;
  if (bytes.empty()) fail("empty resource stream");
  // Data of 5 bytes ending at offset 37 puts the next entry at 40. Padding missing after the last
  // entry does no harm, as the aligned position is then past the end and the loop stops.
  for (uint64_t pos = 0; pos < bytes.size(); pos = align4(pos)) {
    const std::string entry = "entry at offset " + hex(pos);
    if (!fits(bytes.size(), pos, 8)) fail(entry + ": its sizes lie past the end of the stream");
    const uint32_t data_size = read_u32(bytes, pos);
    const uint32_t header_size = read_u32(bytes, pos + 4);
    if (header_size < minimum_header) {
      fail(entry + ": header size " + std::to_string(header_size) + " is below " + std::to_string(minimum_header));
    }
    if (!fits(bytes.size(), pos, header_size)) fail(entry + ": header runs past the end of the stream");
    const Bytes header = bytes.subspan(pos, header_size);
    uint64_t at = 8;
    ResourceName type = read_res_name(header, at, entry, "type");
    ResourceName name = read_res_name(header, at, entry, "name");
    // pos is a multiple of 4, so aligning within the header also aligns within the stream.
    at = align4(at);
    if (!fits(header.size(), at, 16)) fail(entry + ": header is too short for its fields");
    // The language follows a 4-byte data version and 2 bytes of memory flags.
    const uint16_t language = read_u16(header, at + 6);
    const uint64_t data_start = pos + header_size;
    if (!fits(bytes.size(), data_start, data_size)) {
      fail(entry + ": its " + std::to_string(data_size) + " bytes of data run past the end of the stream");
    }
    // The marker is checked but not stored, so the result holds real resources only and rewriting
    // has to copy the marker itself.
    if (pos == 0) {
      // Every .res file opens with an empty entry of type 0 that marks the format.
      if (data_size != 0 || !type.name.empty() || type.id != 0) {
        fail("not a compiled resource stream: it does not open with the empty marker entry");
      }
    } else {
      entries.push_back({header, std::move(type), std::move(name), language, bytes.subspan(data_start, data_size)});
    }
    pos = data_start + data_size;
  }
  return entries;
}

std::vector<FileResource> read_res_stream(Bytes bytes) {
  std::vector<FileResource> resources;
  // A named type or resource gets the number 0. The numbers are worked out before the names are
  // moved from, since the initializers run in the order written; the emptiness tests depend on
  // that.
  for (StreamEntry& e : read_entries(bytes))
    resources.push_back(FileResource{.type = e.type.name.empty() ? e.type.id : 0,
                                     .id = e.name.name.empty() ? e.name.id : 0,
                                     .language = e.language,
                                     .name = std::move(e.name.name),
                                     .type_name = std::move(e.type.name),
                                     .data = {e.data.begin(), e.data.end()}});
  return resources;
}

// Numbers are compared only where there is no name, because a name takes the identifier's place in
// the stream.
bool same_key(const StreamEntry& e, const FileResource& r) {
  return e.language == r.language && e.type.name == r.type_name && e.name.name == r.name &&
         (!r.type_name.empty() || e.type.id == r.type) && (!r.name.empty() || e.name.id == r.id);
}

void append_res_name(std::vector<uint8_t>& out, const std::string& name, uint32_t id) {
  if (name.empty()) {
    if (id > 0xFFFF) fail("identifier " + std::to_string(id) + " does not fit in 16 bits");
    append_u16(out, 0xFFFF);
    append_u16(out, static_cast<uint16_t>(id));
    return;
  }
  for (char16_t unit : utf16_from_utf8(name)) append_u16(out, unit);
  append_u16(out, 0);
}

// The header windres writes for a resource: its data size, its header size, type and name,
// then data version 0, the memory flags of a movable, pure, discardable resource, the language,
// version 0 and characteristics 0.
std::vector<uint8_t> new_header(const FileResource& r) {
  // The first 8 bytes are held for the two sizes. The header size is filled in at the end, once
  // the names' lengths are known; the data size is left to rewrite_res_stream. With two
  // identifiers the header comes to 8 + 4 + 4 + 16 = 32 bytes, the least read_entries accepts.
  std::vector<uint8_t> header(8, 0);
  append_res_name(header, r.type_name, r.type);
  append_res_name(header, r.name, r.id);
  header.resize(align4(header.size()), 0);
  append_u32(header, 0);
  append_u16(header, 0x1030);
  append_u16(header, static_cast<uint16_t>(r.language));
  append_u32(header, 0);
  append_u32(header, 0);
  write_u32(header, 4, static_cast<uint32_t>(header.size()));
  return header;
}

}  // namespace

std::vector<FileResource> parse_res_stream(std::span<const uint8_t> bytes) {
  try {
    return read_res_stream(bytes);
  } catch (const BenchError& e) {
    throw BenchError(std::string("malformed resource stream: ") + e.what());
  }
}

std::vector<uint8_t> rewrite_res_stream(std::span<const uint8_t> stream, const std::vector<FileResource>& resources) {
  std::vector<StreamEntry> entries;
  try {
    entries = read_entries(stream);
  } catch (const BenchError& e) {
    throw BenchError(std::string("malformed resource stream: ") + e.what());
  }
  // The marker has no data, so its header size is its whole length.
  const uint64_t marker_size = read_u32(stream, 4);  // read_entries checked the marker
  std::vector<uint8_t> out(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(marker_size));
  for (size_t i = 0; i < resources.size(); ++i) {
    const FileResource& r = resources[i];
    // Two resources with the same key would both be written, under the same old header, and could
    // not be told apart.
    for (size_t j = 0; j < i; ++j)
      if (resources[j].type == r.type && resources[j].id == r.id && resources[j].language == r.language &&
          resources[j].name == r.name && resources[j].type_name == r.type_name)
        fail("two resources of type " + std::to_string(r.type) + ", identifier " + std::to_string(r.id) +
             ", language " + std::to_string(r.language));
    // Checked before new_header narrows the language to 16 bits, which would silently change a
    // larger one.
    if (r.language > 0xFFFF) fail("language " + std::to_string(r.language) + " does not fit in 16 bits");
    if (r.data.size() > UINT32_MAX) fail("a resource of more than 4 GB");
    const auto old = std::find_if(entries.begin(), entries.end(), [&](const StreamEntry& e) { return same_key(e, r); });
    std::vector<uint8_t> header =
        old != entries.end() ? std::vector<uint8_t>(old->header.begin(), old->header.end()) : new_header(r);
    // A reused header still carries the old data size and a new one carries 0, so both are set
    // here.
    write_u32(header, 0, static_cast<uint32_t>(r.data.size()));
    // The padding goes before each entry and is not counted in the previous one's data size.
    out.resize(align4(out.size()), 0);
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), r.data.begin(), r.data.end());
  }
  out.resize(align4(out.size()), 0);
  return out;
}

}  // namespace bench
