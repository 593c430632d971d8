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

}  // namespace bench
