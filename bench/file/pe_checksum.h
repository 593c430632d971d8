#pragma once
// The checksum of a PE image, the word the optional header stores at offset 64: the file's
// 16-bit little-endian words added with their carries folded back in (an odd last byte as a
// word of its own, the checksum field itself as zero), plus the file's length. It is what the
// Windows image-help routines compute, and what every tool that verifies a file compares.
#include <cstdint>

#include "bench/file/byte_reader.h"

namespace bench {

// The checksum of `file` with the 4 bytes at `checksum_offset` taken as zero.
uint32_t pe_checksum(Bytes file, uint64_t checksum_offset);

struct StoredChecksum {
  uint64_t offset = 0;    // of the checksum field in the file
  uint32_t stored = 0;    // the value the header holds
  uint32_t computed = 0;  // the value the file's bytes give
};

// The checksum field of a PE32 or PE32+ image and the value its bytes give; throws BenchError
// naming what is missing when the file has no optional header that holds the field.
StoredChecksum read_pe_checksum(Bytes file);

}  // namespace bench
