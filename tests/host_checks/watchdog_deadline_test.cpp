// The gauge host's watchdog reads its deadline on a thread of its own while the thread that runs
// module code arms it again and again: every read sees one of the deadlines written, never half
// of one and half of the other, which a 32-bit process (the win32 host) would show first. The
// two deadlines differ in both halves, so that a read of one's low half and the other's high
// half (0x1FFFFFFFF) is the one value that does not count as overrun at `now`.
#include "bench/runner/watchdog_deadline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(WatchdogDeadline, AReaderNeverSeesHalfOfADeadline) {
  bench::WatchdogDeadline deadline;
  constexpr uint64_t early = 0x0FFFFFFFFull, later = 0x100000000ull, now = 0x17FFFFFFFull;
  deadline.arm_until(early);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    while (!stop.load(std::memory_order_relaxed)) {
      deadline.arm_until(later);
      deadline.arm_until(early);
    }
  });
  uint64_t torn = 0;
  for (int i = 0; i < 20'000'000; ++i) torn += !deadline.overrun(now);
  stop = true;
  writer.join();
  EXPECT_EQ(torn, 0u) << "reads of a deadline half written";
}

TEST(WatchdogDeadline, CountsOnlyWhileArmedAndPastTheDeadline) {
  bench::WatchdogDeadline deadline;
  EXPECT_FALSE(deadline.overrun(1000));
  deadline.arm_until(10);
  EXPECT_FALSE(deadline.overrun(10));
  EXPECT_TRUE(deadline.overrun(11));
  deadline.disarm();
  EXPECT_FALSE(deadline.overrun(11));
}

}  // namespace
