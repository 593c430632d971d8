#pragma once
// The deadline of the gauge host's watchdog, shared by the thread that runs module code, which
// arms and disarms it, and the watchdog thread, which reads it: atomics, so that the watchdog
// never reads a deadline half written (a 32-bit process stores 64 bits in two halves) nor the
// armed flag ahead of the deadline it goes with.
#include <atomic>
#include <cstdint>

namespace bench {

class WatchdogDeadline {
 public:
  // Armed until the clock passes `deadline` (milliseconds on the watchdog's clock).
  void arm_until(uint64_t deadline) {
    deadline_.store(deadline, std::memory_order_relaxed);
    armed_.store(true, std::memory_order_release);
  }
  void disarm() { armed_.store(false, std::memory_order_release); }
  // Whether module code runs past its deadline at `now`.
  bool overrun(uint64_t now) const {
    return armed_.load(std::memory_order_acquire) && now > deadline_.load(std::memory_order_relaxed);
  }

 private:
  std::atomic<uint64_t> deadline_{0};
  std::atomic<bool> armed_{false};
};

}  // namespace bench
