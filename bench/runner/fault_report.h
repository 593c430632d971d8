#pragma once
// The gauge host's last word when module code brings it down: a crash (a signal natively, an
// exception on win32) or code that overruns its time writes "crash TEXT" or "hang TEXT" on the
// channel, naming what ran (RunningCode), and the process ends.
#include <cstdint>

namespace bench::fault_report {

// Installs the crash handlers and starts the watchdog (a timer natively, a thread on win32).
void install(uint32_t timeout_ms);
// Ends the process at once with "fail TEXT", TEXT naming what ran: for module code that did
// something the bench refuses and cannot be returned to (a call of a slot it does not provide).
[[noreturn]] void refuse(const char* text);

// The watchdog runs while module code does: arm before calling into the module, disarm after.
void arm();
void disarm();

class Armed {
 public:
  Armed() { arm(); }
  ~Armed() { disarm(); }
  Armed(const Armed&) = delete;
  Armed& operator=(const Armed&) = delete;
};

}  // namespace bench::fault_report
