#pragma once
// How the bench ends on SIGINT, SIGTERM and SIGHUP, whatever command runs: every temporary the
// command has listed (temporaries.h) is removed and every gauge host it started is killed, and
// the process exits with status 128 + the signal's number. A command that can stop in order (the
// live view) takes the signals for a while instead (Graceful) and ends by itself; if it has not
// ended a few seconds after the signal, or a second signal comes, the bench ends as above.
#include <signal.h>

#include <chrono>

namespace bench::stop_signals {

// The signals that stop a command.
inline constexpr int numbers[] = {SIGINT, SIGTERM, SIGHUP};

// Installs the handlers; main calls it first.
void install();

// The exit status of a command ended by `signal`.
inline constexpr int exit_status(int signal) { return 128 + signal; }

// While one lives, the first signal is only noted: received() tells it and wake_fd() becomes
// readable. The process still ends at once on a second signal, or `grace` after the first.
class Graceful {
 public:
  explicit Graceful(std::chrono::seconds grace = std::chrono::seconds(10));
  ~Graceful();
  Graceful(const Graceful&) = delete;
  Graceful& operator=(const Graceful&) = delete;

  // The signal received since, or 0.
  int received() const;
  // Readable once a signal has come, for poll().
  int wake_fd() const;
};

}  // namespace bench::stop_signals
