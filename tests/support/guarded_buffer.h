#pragma once
// The bench's guarded buffer (its last byte touches a no-access page, so that code under test
// faults at once on a read or write past its end) with what the tests need around it: bytes
// placed to end at the page, and a pattern in front of the buffer that shows a write before it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>

#include "bench/host/guarded_buffer.h"

class GuardedBuffer : public bench::GuardedBuffer {
 public:
  static constexpr uint8_t pattern = 0xA5;

  // Room for `length` bytes, and the bytes in front of them, filled with the pattern.
  explicit GuardedBuffer(size_t length) : bench::GuardedBuffer(length) { fill(pattern); }

  // The buffer's bytes, all `length` of them, terminators and all.
  std::string bytes() const { return std::string(data(), length()); }
  // Refills the buffer and the bytes in front of it with one value.
  void fill(uint8_t value) {
    std::memset(front().data(), value, front().size());
    std::memset(data(), value, length());
  }
  // Whether every byte in front of the buffer still holds the pattern.
  bool front_untouched() const {
    for (uint8_t b : front())
      if (b != pattern) return false;
    return true;
  }
  // A copy of `bytes` that ends right at the no-access page.
  std::span<const uint8_t> place(std::span<const uint8_t> bytes) {
    if (bytes.size() > length()) throw std::runtime_error("guarded buffer too small");
    uint8_t* start = reinterpret_cast<uint8_t*>(data()) + length() - bytes.size();
    if (!bytes.empty()) std::memcpy(start, bytes.data(), bytes.size());
    return {start, bytes.size()};
  }
};
