#pragma once
// gauge-bench serve run as a child process: started with --port 0, its port read from the first
// line it prints, stopped by a signal; every wait is bounded, so a hung server fails the test.
#include <fcntl.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bench/sys/bench_error.h"
#include "bench/sys/child_process.h"
#include "bench/sys/file_descriptor.h"
#include "bench/sys/file_system.h"

class ServeProcess {
 public:
  // Starts gauge-bench with the arguments; stderr goes to `stderr_path`.
  ServeProcess(const std::vector<std::string>& args, const std::string& stderr_path) : stderr_path_(stderr_path) {
    const bench::FileDescriptor errors(::open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    try {
      child_ = std::make_unique<bench::ChildProcess>(bench::ChildProgram{.program = GAUGE_BENCH_PATH,
                                                                         .args = args,
                                                                         .environment = bench::current_environment(),
                                                                         .input_fd = 0,
                                                                         .error_fd = errors.get(),
                                                                         .own_group = false});
    } catch (const bench::BenchError& e) {
      first_line_ = e.what();
      return;
    }
    child_->read_line(first_line_, std::chrono::steady_clock::now() + std::chrono::seconds(30));
    std::smatch m;
    if (std::regex_search(first_line_, m, std::regex(R"(http://[^ ]+:(\d+)/)"))) port_ = std::stoi(m[1]);
  }

  int port() const { return port_; }  // 0 if the server printed no address
  pid_t pid() const { return child_ ? child_->pid() : 0; }
  const std::string& first_line() const { return first_line_; }

  // The rest of standard output up to the end, once the process has ended.
  std::string rest_of_output() {
    std::string text;
    if (child_) child_->read_rest(text, std::chrono::steady_clock::now() + std::chrono::seconds(30));
    return text;
  }
  std::string error_output() const {
    std::ifstream in(stderr_path_);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // The exit status once the process ends within the time (-1 for an end by a signal), or nothing.
  std::optional<int> wait(std::chrono::milliseconds limit) {
    if (!exit_status_ && child_ && child_->ended_by(std::chrono::steady_clock::now() + limit)) {
      child_->finish(std::chrono::steady_clock::now());
      exit_status_ = child_->exit_code();
    }
    return exit_status_;
  }
  std::optional<int> stop(int signal, std::chrono::milliseconds limit) {
    if (child_ && !exit_status_) child_->signal(signal);
    return wait(limit);
  }

 private:
  std::string stderr_path_;
  std::unique_ptr<bench::ChildProcess> child_;  // killed and reaped when the test is done with it
  int port_ = 0;
  std::string first_line_;
  std::optional<int> exit_status_;
};
