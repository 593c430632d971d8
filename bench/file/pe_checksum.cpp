#include "bench/file/pe_checksum.h"

#include <cstring>

#include "bench/sys/bench_error.h"

namespace bench {

uint32_t pe_checksum(Bytes file, uint64_t checksum_offset) {
  // Summed into 64 bits and folded once at the end, which gives the same value as folding each
  // carry in as it arises: a file would need 2^48 bytes to overflow the sum. The field's 4 bytes
  // count as zero (a byte before it wraps to a large difference from the field's offset).
  const auto byte = [&](uint64_t at) -> uint64_t { return at - checksum_offset < 4 ? 0 : file[at]; };
  uint64_t sum = 0;
  for (uint64_t at = 0; at < file.size(); at += 2) sum += byte(at) | (at + 1 < file.size() ? byte(at + 1) << 8 : 0);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint32_t>(sum + file.size());
}

StoredChecksum read_pe_checksum(Bytes file) {
  if (file.size() < 64) throw BenchError("truncated: the DOS header is incomplete");
  const uint64_t pe = read_u32(file, 0x3C);
  if (!fits(file.size(), pe, 24) || std::memcmp(file.data() + pe, "PE\0\0", 4) != 0)
    throw BenchError("not a module: no PE header");
  // The field stands at the same offset in the PE32 and PE32+ optional headers.
  const uint64_t optional_size = read_u16(file, pe + 20), field = pe + 24 + 64;
  if (optional_size < 68 || !fits(file.size(), field, 4))
    throw BenchError("truncated: the optional header ends before its checksum field");
  return {field, read_u32(file, field), pe_checksum(file, field)};
}

}  // namespace bench
