#pragma once
// Catching a module's write past the end of a host buffer. While an OverrunTrap is alive, a
// fault in the no-access page behind its buffer ends the process at once: `message` goes to
// standard error and the exit status is overrun_exit_status. Nothing can be recovered after
// such a write, because the module's code is stopped in the middle of a call; a process that
// runs module code for another reports the status and the message as the module's failure.
// Any other fault goes on to whatever handled faults before.
#include <string>

#include "bench/host/guarded_buffer.h"

namespace bench {

inline constexpr int overrun_exit_status = 1;

class OverrunTrap {
 public:
  OverrunTrap(const GuardedBuffer& buffer, const std::string& message);
  ~OverrunTrap();
  OverrunTrap(const OverrunTrap&) = delete;
  OverrunTrap& operator=(const OverrunTrap&) = delete;
};

}  // namespace bench
