#include "bench/sys/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "bench/sys/temporaries.h"

namespace bench::stop_signals {

namespace {

std::atomic<int> graceful_grace_seconds{0};  // 0: no Graceful lives
std::atomic<int> received_signal{0};
int wake_pipe[2] = {-1, -1};

[[noreturn]] void end_now(int signal) {
  temporaries::remove_all();
  ::_exit(exit_status(signal));
}

void on_stop(int signal) {
  const int grace = graceful_grace_seconds.load();
  int none = 0;
  if (grace > 0 && received_signal.compare_exchange_strong(none, signal)) {
    const int saved = errno;
    const char byte = 1;
    (void)!::write(wake_pipe[1], &byte, 1);
    ::alarm(static_cast<unsigned>(grace));
    errno = saved;
    return;
  }
  end_now(received_signal.load() ? received_signal.load() : signal);
}

// The grace after a first signal is over: the command did not end by itself.
void on_alarm(int) {
  const int signal = received_signal.load();
  end_now(signal ? signal : SIGALRM);
}

}  // namespace

void install() {
  if (wake_pipe[0] < 0 && ::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe[0] = wake_pipe[1] = -1;
  struct sigaction action {};
  action.sa_handler = on_stop;
  sigemptyset(&action.sa_mask);
  for (int s : numbers) sigaddset(&action.sa_mask, s);
  for (int s : numbers) {
    // A signal the caller ignores (nohup, a background job's SIGINT) stays ignored.
    struct sigaction old {};
    if (::sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(s, &action, nullptr);
  }
  // Unblocked in this thread, and so in every thread it starts.
  sigset_t set;
  sigemptyset(&set);
  for (int s : numbers) sigaddset(&set, s);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

Graceful::Graceful(std::chrono::seconds grace) {
  struct sigaction alarm_action {};
  alarm_action.sa_handler = on_alarm;
  sigemptyset(&alarm_action.sa_mask);
  ::sigaction(SIGALRM, &alarm_action, nullptr);
  graceful_grace_seconds.store(static_cast<int>(std::max<long long>(1, grace.count())));
}

Graceful::~Graceful() { graceful_grace_seconds.store(0); }

int Graceful::received() const { return received_signal.load(); }

int Graceful::wake_fd() const { return wake_pipe[0]; }

}  // namespace bench::stop_signals
