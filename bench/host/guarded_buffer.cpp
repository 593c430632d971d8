/*
 * Maps whole writable pages with one no-access page behind them, by VirtualAlloc on Windows and
 * mmap elsewhere, and releases them as one block.
 */
#include "bench/host/guarded_buffer.h"

#include "bench/sys/bench_error.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace bench {

namespace {

size_t page_size() {
#if defined(_WIN32)
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
#else
  return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
}

}  // namespace

GuardedBuffer::GuardedBuffer(size_t length) : length_(length), page_(page_size()) {
  // Rounds up to whole pages: with 4096-byte pages, 1 gives 4096 and 4097 gives 8192.
  room_ = (length + page_ - 1) / page_ * page_;
  // A length of 0 still gets one writable page in front of the guard page.
  if (room_ == 0) room_ = page_;
#if defined(_WIN32)
  base_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, room_ + page_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  DWORD old = 0;
  if (base_ && !VirtualProtect(base_ + room_, page_, PAGE_NOACCESS, &old)) {
    VirtualFree(base_, 0, MEM_RELEASE);
    base_ = nullptr;
  }
#else
  void* pages = mmap(nullptr, room_ + page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  base_ = pages == MAP_FAILED ? nullptr : static_cast<uint8_t*>(pages);
  // The mapping is given back here because the destructor does not run when the constructor
  // throws.
  if (base_ && mprotect(base_ + room_, page_, PROT_NONE) != 0) {
    munmap(base_, room_ + page_);
    base_ = nullptr;
  }
#endif
  if (!base_) throw BenchError("cannot map a guarded buffer of " + std::to_string(length) + " bytes");
}

GuardedBuffer::~GuardedBuffer() {
#if defined(_WIN32)
  VirtualFree(base_, 0, MEM_RELEASE);
#else
  munmap(base_, room_ + page_);
#endif
}

}  // namespace bench
