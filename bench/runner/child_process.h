#pragma once
// A program the bench runs as a child, in a process group of its own, talking over pipes on its
// standard input and output, with its standard error kept (the last few kilobytes) for messages.
// However the child ends, its whole group is killed and the child reaped when this is destroyed.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace bench {

struct ChildProgram {
  std::string program;  // an absolute or relative path, not looked up on PATH
  std::vector<std::string> args;
  std::vector<std::string> environment;  // NAME=VALUE entries, the whole environment
  int inherited_fd = -1;                 // if set, the child gets it as descriptor 3
  bool limit_resources = false;          // address space, processor time, files, no core dumps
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

  enum class Read { line, closed, timed_out };
  // The next line of the child's output (without its end), waiting no later than `deadline`.
  Read read_line(std::string& line, Clock::time_point deadline);

  // Waits until `deadline` for the child to end by itself, then kills its group; says how it
  // ended ("exit status 1", "signal SIGSEGV (segmentation fault)", "killed after the timeout").
  std::string finish(Clock::time_point deadline);
  // The end of what the child wrote to its standard error, on one line.
  std::string error_tail() const;
  pid_t pid() const { return pid_; }

 private:
  void drain_error();
  void kill_group();

  pid_t pid_ = -1;
  int to_child_ = -1, from_child_ = -1, errors_ = -1;
  std::string pending_;  // output read but not yet returned as a line
  std::string error_tail_;
  bool reaped_ = false;
  int status_ = 0;
};

// The name of a signal for a message: "SIGSEGV (segmentation fault)".
std::string signal_description(int signal);

}  // namespace bench
