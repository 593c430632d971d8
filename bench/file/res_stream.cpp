#include "bench/file/res_stream.h"

#include "bench/file/byte_reader.h"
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
  at += 2 * (*units + 1);
  return name;
}

// Every entry's header and data are its own bytes of the stream, so one pass reads each byte
// of it once at most.
std::vector<FileResource> read_res_stream(Bytes bytes) {
  constexpr uint64_t minimum_header = 32;  // sizes, two identifiers and the fixed fields
  std::vector<FileResource> resources;
  if (bytes.empty()) fail("empty resource stream");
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
    at = align4(at);
    if (!fits(header.size(), at, 16)) fail(entry + ": header is too short for its fields");
    const uint16_t language = read_u16(header, at + 6);
    const uint64_t data_start = pos + header_size;
    if (!fits(bytes.size(), data_start, data_size)) {
      fail(entry + ": its " + std::to_string(data_size) + " bytes of data run past the end of the stream");
    }
    if (pos == 0) {
      // Every .res file opens with an empty entry of type 0 that marks the format.
      if (data_size != 0 || !type.name.empty() || type.id != 0) {
        fail("not a compiled resource stream: it does not open with the empty marker entry");
      }
    } else {
      const auto data = bytes.subspan(data_start, data_size);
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

}  // namespace

std::vector<FileResource> parse_res_stream(std::span<const uint8_t> bytes) {
  try {
    return read_res_stream(bytes);
  } catch (const BenchError& e) {
    throw BenchError(std::string("malformed resource stream: ") + e.what());
  }
}

}  // namespace bench
