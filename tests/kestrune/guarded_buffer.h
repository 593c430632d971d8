#pragma once
// A host text buffer of exactly `length` bytes that ends where a no-access page begins, so a
// write at or past byte `length` faults at once. The rest of the page in front of the buffer is
// filled with a pattern, so a write before the buffer shows as well.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

class GuardedBuffer {
 public:
  static constexpr uint8_t pattern = 0xA5;

  explicit GuardedBuffer(size_t length) : length_(length) {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    page_ = info.dwPageSize;
    base_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, 2 * page_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (!base_) throw std::runtime_error("VirtualAlloc failed");
    DWORD old = 0;
    if (!VirtualProtect(base_ + page_, page_, PAGE_NOACCESS, &old)) throw std::runtime_error("VirtualProtect failed");
#else
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* p = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::runtime_error("mmap failed");
    base_ = static_cast<uint8_t*>(p);
    if (mprotect(base_ + page_, page_, PROT_NONE) != 0) throw std::runtime_error("mprotect failed");
#endif
    fill(pattern);
  }
  ~GuardedBuffer() {
#if defined(_WIN32)
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, 2 * page_);
#endif
  }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  char* data() const { return reinterpret_cast<char*>(base_ + page_ - length_); }
  size_t length() const { return length_; }
  // The buffer's bytes, all `length` of them, terminators and all.
  std::string bytes() const { return std::string(data(), length_); }
  // Refills the buffer and the bytes in front of it with one value.
  void fill(uint8_t value) { std::memset(base_, value, page_); }
  // Whether every byte in front of the buffer still holds the pattern.
  bool front_untouched() const {
    for (size_t i = 0; i < page_ - length_; ++i)
      if (base_[i] != pattern) return false;
    return true;
  }

 private:
  size_t length_;
  size_t page_ = 0;
  uint8_t* base_ = nullptr;
};
