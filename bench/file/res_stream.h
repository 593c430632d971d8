#pragma once
// Reading a compiled .res stream (what windres makes of a .rc file; the native modules carry
// one as their resources): a run of entries, each a header naming type, identifier and language,
// then the data, every entry aligned to 4 bytes, the first an empty marker.
#include <span>
#include <vector>

#include "bench/file/file_resource.h"

namespace bench {

// Parses the stream into resources in stream order; throws BenchError if it is malformed.
std::vector<FileResource> parse_res_stream(std::span<const uint8_t> bytes);

// The stream with `resources` in place of its entries, in their order, each aligned to 4 bytes:
// a resource the stream held keeps its header (memory flags, versions, characteristics) with its
// new data size; one it did not hold gets the header windres writes. Throws BenchError if the
// stream is malformed or a resource does not fit the format.
std::vector<uint8_t> rewrite_res_stream(std::span<const uint8_t> stream, const std::vector<FileResource>& resources);

}  // namespace bench
