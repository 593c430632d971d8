#pragma once
// The one way the bench and its tools run a program as a child: by default in a process group
// of its own, talking over pipes on its standard input and output, with the end of its standard
// error kept for messages; any standard stream may instead be a descriptor given. Every wait
// has a deadline. However the child ends, it (and its whole group, where it has one) is killed
// and reaped when this is destroyed; a group is also listed among the temporaries, so that a
// signal that ends the bench kills it.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "bench/sys/file_descriptor.h"
#include "bench/sys/temporaries.h"

namespace bench {

struct ChildProgram {
  std::string program;  // an absolute or relative path, not looked up on PATH
  std::vector<std::string> args;
  std::vector<std::string> environment;  // NAME=VALUE entries, the whole environment
  std::vector<int> inherited_fds{};      // the child gets these as descriptors 3, 4, ...
  bool limit_resources = false;          // address space, processor time, files, no core dumps
  // If set, the child's standard input, output or error is a copy of this descriptor instead of
  // a pipe to this process (0, 1 or 2 hands on this process's own).
  int input_fd = -1, output_fd = -1, error_fd = -1;
  // In a process group of its own, which is killed whole when the child is ended; otherwise in
  // this process's group, and only the child itself is killed.
  bool own_group = true;
  // Killed by the system when this process ends, however it ends (SIGKILL included), and not
  // before, whichever thread starts it.
  bool die_with_parent = true;
  size_t error_bytes_kept = 4096;  // the end of its standard error kept, from the pipe
  size_t line_limit = 0;           // the longest line read_line takes from it; 0 for no limit
};

class ChildProcess {
 public:
  using Clock = std::chrono::steady_clock;

  // Throws BenchError if the program cannot be started (with the system's reason).
  explicit ChildProcess(const ChildProgram& program);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Writes all of `text` to the child's input; false if the child no longer reads.
  bool send(const std::string& text) { return send(text.data(), text.size()); }
  bool send(const void* data, size_t size);
  // The same, waiting no later than `deadline` for the child to take it: false too if it has not
  // by then (a child that stops reading cannot hold the caller).
  bool send(const std::string& text, Clock::time_point deadline);

  enum class Read { line, closed, timed_out, too_long };
  // The next line of the child's output (without its end), waiting no later than `deadline`;
  // too_long once a line runs past the program's line_limit (no more of it is kept).
  Read read_line(std::string& line, Clock::time_point deadline);
  // The rest of the child's output up to its end, appended to `text`; timed_out if it has not
  // ended by `deadline`.
  Read read_rest(std::string& text, Clock::time_point deadline);
  // True if the child has written output that read_line has not returned yet; does not wait.
  bool output_waiting();

  // True once the child has ended, waiting for that until `deadline`; it is reaped by finish.
  bool ended_by(Clock::time_point deadline);
  // Sends `signal` to the child alone.
  void signal(int signal);
  // Ends the child's input, waits until `deadline` for the child to end by itself, then kills it
  // (its group, where it has one); says how it ended ("exit status 1", "signal SIGSEGV
  // (segmentation fault)", "killed after the timeout").
  std::string finish(Clock::time_point deadline);
  // Once finished: the exit status, or -1 for an end by a signal; and that signal, or 0.
  int exit_code() const;
  int end_signal() const;

  // What was kept of the child's standard error: all of it, and its last line.
  const std::string& error_output() const { return error_tail_; }
  std::string error_tail() const;
  pid_t pid() const { return pid_; }

 private:
  void drain_error();
  void kill_and_reap();

  pid_t pid_ = -1;
  bool own_group_ = true;
  size_t error_bytes_kept_ = 0;
  size_t line_limit_ = 0;
  FileDescriptor to_child_, from_child_, errors_;
  std::string pending_;  // output read but not yet returned as a line
  std::string error_tail_;
  bool reaped_ = false;
  int status_ = 0;
  temporaries::Temporary group_listed_;  // its group, for a signal that ends the bench
};

// The name of a signal for a message: "SIGSEGV (segmentation fault)".
std::string signal_description(int signal);

}  // namespace bench
