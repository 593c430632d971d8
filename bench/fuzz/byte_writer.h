#pragma once
// Little-endian writes into a buffer the caller sized, for the files the fuzz seeds and the
// readers' tests craft; the bench itself only reads such bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace crafted {

inline void write_u16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b.at(at) = static_cast<uint8_t>(v);
  b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}
inline void write_u32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}
inline void write_u64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
  write_u32(b, at, static_cast<uint32_t>(v));
  write_u32(b, at + 4, static_cast<uint32_t>(v >> 32));
}

}  // namespace crafted
