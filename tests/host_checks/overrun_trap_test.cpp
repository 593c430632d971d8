// The trap behind the host's text buffers, on both targets: a write past a guarded buffer while
// the trap is armed ends the process with the trap's message; a write inside it does nothing
// of the kind, and once the trap is gone a fault elsewhere is no business of its own.
#include "bench/host/overrun_trap.h"

#include <gtest/gtest.h>

#include "bench/host/guarded_buffer.h"

namespace {

void write_bytes(char* at, int count) {
  volatile char* p = at;
  for (int i = 0; i < count; ++i) p[i] = 'x';
}

TEST(OverrunTrapDeathTest, AWritePastTheBufferEndsTheProcessWithTheMessage) {
  bench::GuardedBuffer buffer(16);
  EXPECT_EXIT(
      {
        const bench::OverrunTrap trap(buffer, "element \"static/string\": wrote past its 16-byte buffer");
        write_bytes(buffer.data(), 64);
      },
      testing::ExitedWithCode(bench::overrun_exit_status), "element \"static/string\": wrote past its 16-byte buffer");
}

TEST(OverrunTrap, WritesInsideTheBufferPassAndTheTrapComesOff) {
  bench::GuardedBuffer buffer(16);
  {
    const bench::OverrunTrap trap(buffer, "not expected");
    write_bytes(buffer.data(), 16);
  }
  EXPECT_EQ(std::string(buffer.data(), 16), std::string(16, 'x'));
  EXPECT_TRUE(buffer.guards(reinterpret_cast<uintptr_t>(buffer.data()) + 16)) << "the byte after the buffer is guarded";
  EXPECT_FALSE(buffer.guards(reinterpret_cast<uintptr_t>(buffer.data()) + 15));
}

}  // namespace
