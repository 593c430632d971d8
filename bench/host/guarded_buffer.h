#pragma once
// A buffer of exactly `length` bytes that ends where a no-access page begins, so that a write
// at or past its end faults at once instead of reaching other memory. The host's text buffers
// are these; the rest of the page in front of the buffer is writable and unused.
#include <cstddef>
#include <cstdint>
#include <span>

namespace bench {

class GuardedBuffer {
 public:
  // Throws BenchError if the pages cannot be had.
  explicit GuardedBuffer(size_t length);
  ~GuardedBuffer();
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  char* data() const { return reinterpret_cast<char*>(base_ + room_ - length_); }
  size_t length() const { return length_; }
  // The writable bytes in front of the buffer, up to the start of its first page.
  std::span<uint8_t> front() const { return {base_, room_ - length_}; }
  // Whether an address lies in the no-access page behind the buffer.
  bool guards(uintptr_t address) const {
    const auto guard = reinterpret_cast<uintptr_t>(base_) + room_;
    return address >= guard && address - guard < page_;
  }

 private:
  size_t length_ = 0;
  size_t page_ = 0;
  size_t room_ = 0;  // the writable pages, a whole number of pages holding the buffer
  uint8_t* base_ = nullptr;
};

}  // namespace bench
