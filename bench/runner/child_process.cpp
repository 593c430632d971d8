/*
 * Starts a program with its three standard streams on pipes, exchanges lines with it, and ends it
 * together with its process group. The constructor returns only after exec has gone through or
 * failed, so a bad path shows up there and not at the first read. Output collects in one buffer
 * that is handed out line by line, while standard error is drained on the side by both reading and
 * finishing. Finishing and destruction meet in one kill-and-reap step, guarded by a flag so that
 * the group is signalled at most once.
 */
#include "bench/runner/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bench/sys/bench_error.h"
#include "bench/sys/file_name.h"

namespace bench {

namespace {

constexpr size_t error_tail_bytes = 4096;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_space_limited = false;  // AddressSanitizer reserves terabytes of shadow
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool address_space_limited = false;
#else
constexpr bool address_space_limited = true;
#endif
#else
constexpr bool address_space_limited = true;
#endif

// Sets the soft and hard limits alike, so that an unprivileged child cannot raise its own limit
// again; limits carry over exec.
void set_limit(int resource, rlim_t value) {
  rlimit limit{value, value};
  ::setrlimit(resource, &limit);
}

// Takes a pair that was never opened: its ends are still -1 and are skipped.
void close_pipe(int fds[2]) {
  for (int i = 0; i < 2; ++i)
    if (fds[i] >= 0) ::close(fds[i]);
}

}  // namespace

// Signal 11 gives "SIGSEGV (Segmentation fault)"; a number with no abbreviation falls back to
// "signal N".
std::string signal_description(int signal) {
  const char* what = ::strsignal(signal);
  const char* abbrev = ::sigabbrev_np(signal);
  std::string text = abbrev ? std::string("SIG") + abbrev : "signal " + std::to_string(signal);
  if (what) text += std::string(" (") + what + ")";
  return text;
}

ChildProcess::ChildProcess(const ChildProgram& program) {
  // A child that has gone must not take the bench with it when the bench writes to it.
  ::signal(SIGPIPE, SIG_IGN);
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1}, exec_status[2] = {-1, -1};
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC) || ::pipe2(exec_status, O_CLOEXEC)) {
    // Saved before the closes below, which may overwrite errno.
    const int e = errno;
    for (int* p : {in, out, err, exec_status}) close_pipe(p);
    throw BenchError("cannot make pipes for " + file_name(program.program) + ": " + std::strerror(e));
  }
  // Everything the child needs is made before fork: between fork and exec only system calls.
  std::vector<std::string> argv_text{program.program};
  argv_text.insert(argv_text.end(), program.args.begin(), program.args.end());
  // These point into argv_text and env_text, so neither vector may change between here and exec.
  std::vector<char*> argv, envp;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = program.environment;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ < 0) {
    const int e = errno;
    for (int* p : {in, out, err, exec_status}) close_pipe(p);
    throw BenchError("cannot start " + file_name(program.program) + ": " + std::strerror(e));
  }
  if (pid_ == 0) {
    ::setpgid(0, 0);
    ::signal(SIGPIPE, SIG_DFL);
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    if (program.inherited_fd >= 0) {
      ::dup2(program.inherited_fd, 3);  // dup2 leaves the copy open across exec
      if (program.inherited_fd == 3) ::fcntl(3, F_SETFD, 0);
    }
    const int first_closed = program.inherited_fd >= 0 ? 4 : 3;
    // Every other descriptor of the bench closes at exec, except the exec status pipe's end,
    // which closes at exec and so tells the bench the exec went through.
    for (int fd = first_closed; fd < 1024; ++fd)
      if (fd != exec_status[1]) ::close(fd);
    if (program.limit_resources) {
      set_limit(RLIMIT_CORE, 0);
      set_limit(RLIMIT_NOFILE, 64);
      set_limit(RLIMIT_CPU, 600);
      if (address_space_limited) set_limit(RLIMIT_AS, rlim_t(4) << 30);
    }
    ::execve(program.program.c_str(), argv.data(), envp.data());
    const int e = errno;
    (void)!::write(exec_status[1], &e, sizeof e);
    ::_exit(127);
  }
  ::setpgid(pid_, pid_);  // also here, so that the group exists whichever runs first
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  ::close(exec_status[1]);
  to_child_ = in[1];
  from_child_ = out[0];
  errors_ = err[0];
  ::fcntl(errors_, F_SETFL, O_NONBLOCK);
  int exec_errno = 0;
  ssize_t n;
  // Exec closes the child's write end, giving 0 bytes here; a failed exec sends its errno instead.
  // The bench's own copy of that end must already be closed, or this read would never see the end.
  do n = ::read(exec_status[0], &exec_errno, sizeof exec_errno);
  while (n < 0 && errno == EINTR);
  ::close(exec_status[0]);
  if (n == sizeof exec_errno) {
    finish(Clock::now());
    throw BenchError("cannot start " + program.program + ": " + std::strerror(exec_errno));
  }
}

ChildProcess::~ChildProcess() {
  kill_group();
  for (int fd : {to_child_, from_child_, errors_})
    if (fd >= 0) ::close(fd);
}

bool ChildProcess::send(const void* bytes, size_t size) {
  const char* data = static_cast<const char*>(bytes);
  // A pipe may take only part of the bytes, so the rest is offered again until all are written or
  // a write fails.
  while (size > 0) {
    const ssize_t n = ::write(to_child_, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

ChildProcess::Read ChildProcess::read_line(std::string& line, Clock::time_point deadline) {
  for (;;) {
    // Buffered lines come first, even past the deadline or after the output closed: "a\nb" yields
    // "a" and keeps "b" for a later call. Text with no newline at the end of the output is never
    // returned.
    if (const size_t end = pending_.find('\n'); end != std::string::npos) {
      line.assign(pending_, 0, end);
      pending_.erase(0, end + 1);
      return Read::line;
    }
    if (from_child_ < 0) return Read::closed;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return Read::timed_out;
    pollfd fds[2] = {{from_child_, POLLIN, 0}, {errors_, POLLIN, 0}};
    // The wait is capped at a second, which keeps the cast to int in range; the loop then checks
    // the deadline again. Once standard error has closed, only the first entry is polled.
    const int ready = ::poll(fds, errors_ >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (ready < 0 && errno != EINTR) return Read::closed;
    if (ready <= 0) continue;
    // Emptied while waiting for output, since a child blocked on a full error pipe would never
    // write its next line.
    if (errors_ >= 0 && fds[1].revents) drain_error();
    if (fds[0].revents) {
      char buffer[65536];
      const ssize_t n = ::read(from_child_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ::close(from_child_);
        // The next pass returns closed, as no whole line is left in the buffer.
        from_child_ = -1;
        continue;
      }
      pending_.append(buffer, static_cast<size_t>(n));
    }
  }
}

void ChildProcess::drain_error() {
  // The descriptor is non-blocking, so this takes what is there and stops at EAGAIN or at the end.
  while (errors_ >= 0) {
    char buffer[4096];
    const ssize_t n = ::read(errors_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;  // nothing more for now
    if (n == 0) {
      ::close(errors_);
      errors_ = -1;
      return;
    }
    error_tail_.append(buffer, static_cast<size_t>(n));
    // Drops the oldest bytes: 4000 held plus 200 read makes 4200, so the first 104 go.
    if (error_tail_.size() > error_tail_bytes) error_tail_.erase(0, error_tail_.size() - error_tail_bytes);
  }
}

std::string ChildProcess::error_tail() const {
  std::string text = error_tail_;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  // With trailing line ends already stripped, this leaves the last line that has text.
  if (const size_t line = text.find_last_of('\n'); line != std::string::npos) text.erase(0, line + 1);
  return text;
}

std::string ChildProcess::finish(Clock::time_point deadline) {
  if (to_child_ >= 0) {
    ::close(to_child_);  // the end of input asks the host to end
    to_child_ = -1;
  }
  bool timed_out = false;
  // Waits without reaping, so that the group keeps its number until kill_group has signalled it.
  while (!reaped_) {
    siginfo_t info{};
    const int r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
    // With WNOHANG, waitid also returns 0 when the child is still running; si_pid then stays 0,
    // which is why info is zeroed on each pass.
    if ((r == 0 && info.si_pid == pid_) || (r < 0 && errno != EINTR)) break;
    if (Clock::now() >= deadline) {
      timed_out = true;
      break;
    }
    drain_error();
    ::usleep(2000);
  }
  // Needed after a normal end too: it fills status_ and ends whatever the child left running in
  // its group.
  kill_group();
  drain_error();  // what it wrote before it ended is in the pipe by now
  // Tested before status_, which would otherwise report the SIGKILL sent by kill_group.
  if (timed_out) return "killed after the timeout";
  if (WIFSIGNALED(status_)) return "signal " + signal_description(WTERMSIG(status_));
  if (WIFEXITED(status_)) return "exit status " + std::to_string(WEXITSTATUS(status_));
  return "an unknown end";
}

void ChildProcess::kill_group() {
  // A pid of 0 would signal the bench's own group, and after reaping the number may belong to
  // another process.
  if (pid_ <= 0 || reaped_) return;
  ::kill(-pid_, SIGKILL);  // the group: the child and whatever it started in it
  while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
}

}  // namespace bench
