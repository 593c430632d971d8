#include "bench/sys/child_process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "bench/sys/bench_error.h"
#include "bench/sys/file_name.h"
#include "bench/sys/write_all.h"

namespace bench {

namespace {

// The sanitizers reserve terabytes of shadow memory: a limit on the address space stops them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool address_space_limited = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool address_space_limited = false;
#else
constexpr bool address_space_limited = true;
#endif
#else
constexpr bool address_space_limited = true;
#endif

void set_limit(int resource, rlim_t value) {
  rlimit limit{value, value};
  ::setrlimit(resource, &limit);
}

struct Pipe {
  FileDescriptor read, write;
};

// A pipe whose two ends close at exec; false with errno set.
bool make_pipe(Pipe& pipe) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  pipe.read = FileDescriptor(fds[0]);
  pipe.write = FileDescriptor(fds[1]);
  return true;
}

// A child's parent-death signal comes when the thread that forked it ends, not the process: a
// child forked by a thread of the live view's server or of the work crew would be killed as
// that thread ends. The children that die with the bench are therefore forked by this one
// thread, which lasts as long as the process; the child runs `in_child` and never returns.
class LastingForker {
 public:
  static LastingForker& instance() {
    static LastingForker* const forker = new LastingForker;  // never destroyed: it serves until the end
    return *forker;
  }

  // The child's pid, or -1 with errno set.
  pid_t fork(const std::function<void()>& in_child) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return request_ == nullptr; });
    request_ = &in_child;
    changed_.notify_all();
    changed_.wait(lock, [&] { return answered_; });
    const pid_t pid = pid_;
    const int error = error_;
    request_ = nullptr;
    answered_ = false;
    changed_.notify_all();
    errno = error;
    return pid;
  }

 private:
  LastingForker() {
    try {
      std::thread([this] { serve(); }).detach();
    } catch (const std::system_error& e) {
      throw BenchError(std::string("cannot start the thread that starts programs: ") + e.what());
    }
  }

  void serve() {
    // Signals are for the other threads; each child sets its own mask before it runs a program.
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return request_ != nullptr && !answered_; });
      pid_ = ::fork();
      if (pid_ == 0) {
        (*request_)();
        ::_exit(127);
      }
      error_ = errno;
      answered_ = true;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  const std::function<void()>* request_ = nullptr;
  bool answered_ = false;
  pid_t pid_ = -1;
  int error_ = 0;
};

}  // namespace

std::string signal_description(int signal) {
  const char* what = ::strsignal(signal);
  const char* abbrev = ::sigabbrev_np(signal);
  std::string text = abbrev ? std::string("SIG") + abbrev : "signal " + std::to_string(signal);
  if (what) text += std::string(" (") + what + ")";
  return text;
}

ChildProcess::ChildProcess(const ChildProgram& program)
    : own_group_(program.own_group), error_bytes_kept_(program.error_bytes_kept), line_limit_(program.line_limit) {
  // A child that has gone must not take the bench with it when the bench writes to it.
  ::signal(SIGPIPE, SIG_IGN);
  Pipe in, out, err, exec_status;
  const auto pipe_unless_given = [](int given, Pipe& pipe) { return given >= 0 || make_pipe(pipe); };
  if (!pipe_unless_given(program.input_fd, in) || !pipe_unless_given(program.output_fd, out) ||
      !pipe_unless_given(program.error_fd, err) || !make_pipe(exec_status))
    throw BenchError("cannot make pipes for " + file_name(program.program) + ": " + std::strerror(errno));
  const int child_in = program.input_fd >= 0 ? program.input_fd : in.read.get();
  const int child_out = program.output_fd >= 0 ? program.output_fd : out.write.get();
  const int child_err = program.error_fd >= 0 ? program.error_fd : err.write.get();
  // Everything the child needs is made before fork: between fork and exec only system calls.
  std::vector<std::string> argv_text{program.program};
  argv_text.insert(argv_text.end(), program.args.begin(), program.args.end());
  std::vector<char*> argv, envp;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = program.environment;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::vector<int> inherited = program.inherited_fds;  // numbers the child rewrites after fork

  const pid_t parent = ::getpid();
  // The child's group is listed in the step that starts it: a stop signal meanwhile waits.
  std::optional<temporaries::Step> step(std::in_place);
  // What the child does between fork and exec: only system calls.
  const std::function<void()> run_child = [&] {
    if (program.own_group) ::setpgid(0, 0);
    step->in_child();
    if (program.die_with_parent) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);  // the parent ended before the request took hold
    }
    ::signal(SIGPIPE, SIG_DFL);
    ::dup2(child_in, 0);
    ::dup2(child_out, 1);
    ::dup2(child_err, 2);
    // The descriptors handed on go to 3, 4, ... by way of numbers above them all, so that none
    // is overwritten before it is moved; the exec status pipe's end goes there too.
    const int handed = static_cast<int>(inherited.size());
    const int status_fd = ::fcntl(exec_status.write.get(), F_DUPFD_CLOEXEC, 3 + handed);
    for (int i = 0; i < handed; ++i) inherited[i] = ::fcntl(inherited[i], F_DUPFD, 3 + handed);
    for (int i = 0; i < handed; ++i) ::dup2(inherited[i], 3 + i);  // dup2 leaves the copy open across exec
    // Every other descriptor of the bench closes at exec, however high its number (the live
    // view's connections, which its HTTP library opens without the flag, may pass 1024), and so
    // does the exec status pipe's end, which so tells the bench the exec went through. Before
    // Linux 5.11, which cannot mark them all at once, those below 1024 are closed.
    if (::close_range(static_cast<unsigned>(3 + handed), ~0U, CLOSE_RANGE_CLOEXEC) != 0)
      for (int fd = 3 + handed; fd < 1024; ++fd)
        if (fd != status_fd) ::close(fd);
    if (program.limit_resources) {
      set_limit(RLIMIT_CORE, 0);
      set_limit(RLIMIT_NOFILE, 64);
      set_limit(RLIMIT_CPU, 600);
      if (address_space_limited) set_limit(RLIMIT_AS, rlim_t(4) << 30);
    }
    ::execve(program.program.c_str(), argv.data(), envp.data());
    const int e = errno;
    (void)!::write(status_fd, &e, sizeof e);
    ::_exit(127);
  };
  if (program.die_with_parent) {
    pid_ = LastingForker::instance().fork(run_child);
  } else {
    pid_ = ::fork();
    if (pid_ == 0) run_child();
  }
  if (pid_ < 0) throw BenchError("cannot start " + file_name(program.program) + ": " + std::strerror(errno));
  if (program.own_group) {
    ::setpgid(pid_, pid_);  // also here, so that the group exists whichever runs first
    group_listed_ = temporaries::Temporary(pid_);
  }
  step.reset();
  // The child's ends are the child's alone now.
  in.read.close();
  out.write.close();
  err.write.close();
  exec_status.write.close();
  to_child_ = std::move(in.write);
  from_child_ = std::move(out.read);
  errors_ = std::move(err.read);
  if (errors_) ::fcntl(errors_.get(), F_SETFL, O_NONBLOCK);
  int exec_errno = 0;
  ssize_t n;
  do n = ::read(exec_status.read.get(), &exec_errno, sizeof exec_errno);
  while (n < 0 && errno == EINTR);
  if (n == sizeof exec_errno) {
    finish(Clock::now());
    throw BenchError("cannot start " + program.program + ": " + std::strerror(exec_errno));
  }
}

ChildProcess::~ChildProcess() { kill_and_reap(); }

bool ChildProcess::send(const void* data, size_t size) { return to_child_ && write_all(to_child_.get(), data, size); }

bool ChildProcess::send(const std::string& text, Clock::time_point deadline) {
  const char* at = text.data();
  size_t left = text.size();
  while (left > 0 && to_child_) {
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (wait <= 0) return false;
    pollfd fd{to_child_.get(), POLLOUT, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(std::min<long long>(wait, 1000)));
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    if (fd.revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
    // A pipe that polls writable takes PIPE_BUF bytes without blocking.
    const size_t chunk = std::min<size_t>(left, PIPE_BUF);
    if (!write_all(to_child_.get(), at, chunk)) return false;
    at += chunk;
    left -= chunk;
  }
  return left == 0;
}

bool ChildProcess::output_waiting() {
  if (!pending_.empty()) return true;
  if (!from_child_) return false;
  pollfd fd{from_child_.get(), POLLIN, 0};
  return ::poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN);
}

ChildProcess::Read ChildProcess::read_line(std::string& line, Clock::time_point deadline) {
  for (;;) {
    const size_t end = pending_.find('\n');
    if (line_limit_ > 0 && (end == std::string::npos ? pending_.size() : end) > line_limit_) {
      pending_.clear();
      return Read::too_long;
    }
    if (end != std::string::npos) {
      line.assign(pending_, 0, end);
      pending_.erase(0, end + 1);
      return Read::line;
    }
    if (!from_child_) return Read::closed;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return Read::timed_out;
    pollfd fds[2] = {{from_child_.get(), POLLIN, 0}, {errors_.get(), POLLIN, 0}};
    const int ready = ::poll(fds, errors_ ? 2 : 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (ready < 0 && errno != EINTR) return Read::closed;
    if (ready <= 0) continue;
    if (errors_ && fds[1].revents) drain_error();
    if (fds[0].revents) {
      char buffer[65536];
      const ssize_t n = ::read(from_child_.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        from_child_.close();
        continue;
      }
      pending_.append(buffer, static_cast<size_t>(n));
    }
  }
}

ChildProcess::Read ChildProcess::read_rest(std::string& text, Clock::time_point deadline) {
  for (std::string line;;) {
    const Read r = read_line(line, deadline);
    if (r != Read::line) {
      text += pending_;  // a last line without its end
      pending_.clear();
      return r;
    }
    text += line;
    text += '\n';
  }
}

void ChildProcess::drain_error() {
  while (errors_) {
    char buffer[4096];
    const ssize_t n = ::read(errors_.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;  // nothing more for now
    if (n == 0) {
      errors_.close();
      return;
    }
    error_tail_.append(buffer, static_cast<size_t>(n));
    if (error_tail_.size() > error_bytes_kept_) error_tail_.erase(0, error_tail_.size() - error_bytes_kept_);
  }
}

std::string ChildProcess::error_tail() const {
  std::string text = error_tail_;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  if (const size_t line = text.find_last_of('\n'); line != std::string::npos) text.erase(0, line + 1);
  return text;
}

bool ChildProcess::ended_by(Clock::time_point deadline) {
  // Waits without reaping, so that the group keeps its number until kill_and_reap has signalled it.
  while (!reaped_) {
    siginfo_t info{};
    const int r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
    if ((r == 0 && info.si_pid == pid_) || (r < 0 && errno != EINTR)) return true;
    if (Clock::now() >= deadline) return false;
    drain_error();
    ::usleep(2000);
  }
  return true;
}

void ChildProcess::signal(int signal) {
  if (pid_ > 0 && !reaped_) ::kill(pid_, signal);
}

std::string ChildProcess::finish(Clock::time_point deadline) {
  to_child_.close();  // the end of input asks the host to end
  const bool timed_out = !ended_by(deadline);
  kill_and_reap();
  drain_error();  // what it wrote before it ended is in the pipe by now
  if (timed_out) return "killed after the timeout";
  if (WIFSIGNALED(status_)) return "signal " + signal_description(WTERMSIG(status_));
  if (WIFEXITED(status_)) return "exit status " + std::to_string(WEXITSTATUS(status_));
  return "an unknown end";
}

int ChildProcess::exit_code() const { return reaped_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }
int ChildProcess::end_signal() const { return reaped_ && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0; }

void ChildProcess::kill_and_reap() {
  if (pid_ <= 0 || reaped_) return;
  // The group: the child and whatever it started in it. A child that has ended already is
  // left as it ended; the signal only clears what it left in its group.
  ::kill(own_group_ ? -pid_ : pid_, SIGKILL);
  while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  group_listed_.forget();  // its number may be another's from now on
}

}  // namespace bench
