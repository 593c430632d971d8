#pragma once
// Little-endian writes into a buffer the caller sized, for the files the bench writes back (a
// module with its resources rebuilt); bounds are checked, so a slip is an exception, not a
// write past the buffer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

inline void write_u16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b.at(at) = static_cast<uint8_t>(v);
  b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}
inline void write_u32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}
inline void write_u64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
  write_u32(b, at, static_cast<uint32_t>(v));
  write_u32(b, at + 4, static_cast<uint32_t>(v >> 32));
}
inline void append_u16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void append_u32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

constexpr uint64_t align_up(uint64_t value, uint64_t alignment) {
  return alignment == 0 ? value : (value + alignment - 1) / alignment * alignment;
}

// A UTF-8 name as UTF-16 code units, the form resource names take in a module; a byte that
// does not begin a well-formed sequence stands for U+FFFD, as the reader makes of a bad unit.
std::u16string utf16_from_utf8(const std::string& text);

}  // namespace bench
