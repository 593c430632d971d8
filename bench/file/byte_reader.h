#pragma once
// Little-endian reading of untrusted bytes, shared by every reader of module files, resource
// streams, version records and bitmaps: bounds tests that cannot overflow, fixed-width reads,
// UTF-16 names, and the work budget that keeps a reader linear in the size of its input.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace bench {

using Bytes = std::span<const uint8_t>;

// Whether [offset, offset + length) lies within `size` bytes, without overflow.
constexpr bool fits(uint64_t size, uint64_t offset, uint64_t length) {
  return offset <= size && length <= size - offset;
}

// Whether `count` elements of `width` bytes from `offset` lie within `size` bytes.
constexpr bool fits_array(uint64_t size, uint64_t offset, uint64_t count, uint64_t width) {
  return offset <= size && count <= (size - offset) / width;
}

constexpr uint64_t align4(uint64_t value) { return (value + 3) & ~uint64_t{3}; }

// Little-endian reads; the caller has checked the bounds.
inline uint16_t read_u16(Bytes b, uint64_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
inline uint32_t read_u32(Bytes b, uint64_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}
inline uint64_t read_u64(Bytes b, uint64_t at) { return read_u32(b, at) | uint64_t{read_u32(b, at + 4)} << 32; }

// "0x1f" for messages.
std::string hex(uint64_t value);

// `units` UTF-16 code units from `at`, as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf8_from_utf16(Bytes b, uint64_t at, uint64_t units);

// The number of UTF-16 units before a terminating zero unit within [at, end), or nothing if
// there is no terminator there.
std::optional<uint64_t> utf16_length(Bytes b, uint64_t at, uint64_t end);

// What a reader may still look at or copy: set from the size of its input, and charged with
// every byte that a table, a name or a list makes it walk. In a sound file each structure has
// bytes of its own, so the charge stays within a small multiple of the file; tables that point
// again and again at the same bytes would otherwise make the work grow with the square of the
// file's size. Running out is a BenchError naming what was being read.
class WorkBudget {
 public:
  explicit WorkBudget(uint64_t bytes) : left_(bytes) {}
  void spend(uint64_t bytes, const char* what);
  uint64_t left() const { return left_; }

 private:
  uint64_t left_;
};

}  // namespace bench
