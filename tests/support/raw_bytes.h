#pragma once
// Reading a loaded module's records as the host would: little-endian words at byte offsets from
// an address, independent of the bench's own record structs.
#include <cstdint>
#include <cstring>

namespace raw {

inline uint32_t u32(uintptr_t base, uint32_t offset) {
  uint32_t v;
  std::memcpy(&v, reinterpret_cast<const void*>(base + offset), 4);
  return v;
}
inline int32_t i32(uintptr_t base, uint32_t offset) { return static_cast<int32_t>(u32(base, offset)); }
inline double f64(uintptr_t base, uint32_t offset) {
  double v;
  std::memcpy(&v, reinterpret_cast<const void*>(base + offset), 8);
  return v;
}
// Whether every byte of [offset, offset + count) is zero.
inline bool zero(uintptr_t base, uint32_t offset, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i)
    if (reinterpret_cast<const uint8_t*>(base)[offset + i] != 0) return false;
  return true;
}

}  // namespace raw
