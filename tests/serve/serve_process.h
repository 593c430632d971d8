#pragma once
// gauge-bench serve run as a child process: started with --port 0, its port read from the first
// line it prints, stopped by a signal; every wait is bounded, so a hung server fails the test.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

class ServeProcess {
 public:
  // Starts gauge-bench with the arguments; stderr goes to `stderr_path`.
  ServeProcess(const std::vector<std::string>& args, const std::string& stderr_path) : stderr_path_(stderr_path) {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 2, stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> all{GAUGE_BENCH_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, GAUGE_BENCH_PATH, &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
    first_line_ = read_line(std::chrono::seconds(30));
    std::smatch m;
    if (std::regex_search(first_line_, m, std::regex(R"(http://[^ ]+:(\d+)/)"))) port_ = std::stoi(m[1]);
  }
  ~ServeProcess() {
    if (pid_ > 0 && !exit_status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;

  int port() const { return port_; }  // 0 if the server printed no address
  pid_t pid() const { return pid_; }
  const std::string& first_line() const { return first_line_; }

  // The rest of standard output up to the end, once the process has ended.
  std::string rest_of_output() {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(out_, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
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
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!exit_status_ && pid_ > 0) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return exit_status_;
  }
  std::optional<int> stop(int signal, std::chrono::milliseconds limit) {
    if (pid_ > 0 && !exit_status_) ::kill(pid_, signal);
    return wait(limit);
  }

 private:
  std::string read_line(std::chrono::milliseconds limit) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{.fd = out_, .events = POLLIN, .revents = 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char c;
      if (::read(out_, &c, 1) != 1 || c == '\n') break;
      line += c;
    }
    return line;
  }

  std::string stderr_path_;
  pid_t pid_ = 0;
  int out_ = -1;
  int port_ = 0;
  std::string first_line_;
  std::optional<int> exit_status_;
};
