#include "bench/runner/wine_prefix.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <thread>
#include <vector>

#include "bench/sys/bench_error.h"
#include "bench/runner/remote_gauge.h"

extern char** environ;

namespace bench {

namespace {

// A new prefix takes Wine a minute or so; one that takes five has hung.
constexpr auto making_limit = std::chrono::minutes(5);

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// A prefix counts as made once tools/wine-prefix, or this, has finished it: wineboot writes
// system.reg last, and the marker follows once its server has written everything out.
bool is_made(const std::string& prefix) {
  struct stat st {};
  return ::stat((prefix + "/system.reg").c_str(), &st) == 0 && st.st_size > 0 && exists(prefix + "/.made");
}

// Runs a Wine tool with the prefix's environment and waits for it; throws naming it if it fails.
void run_wine_tool(const std::string& program, const std::vector<std::string>& args, const std::string& prefix) {
  const std::vector<std::string> settings{"WINEPREFIX=" + prefix, "WINEARCH=win32", "WINEDEBUG=-all",
                                          "WINEDLLOVERRIDES=mscoree,mshtml="};
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string entry = *e;
    const bool replaced = std::any_of(settings.begin(), settings.end(), [&](const std::string& s) {
      return entry.compare(0, s.find('=') + 1, s, 0, s.find('=') + 1) == 0;
    });
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), settings.begin(), settings.end());
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int e = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (e != 0) throw BenchError("cannot start " + program + " to make the Wine prefix: " + std::strerror(e));
  const auto deadline = std::chrono::steady_clock::now() + making_limit;
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) throw BenchError(program + ": " + std::strerror(errno));
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      throw BenchError(program + " did not make the Wine prefix " + prefix + " within 5 minutes");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw BenchError(program + " failed to make the Wine prefix " + prefix +
                     (WIFEXITED(status) ? " (exit status " + std::to_string(WEXITSTATUS(status)) + ")" : " (killed by a signal)"));
}

}  // namespace

WinePrefix wine_prefix() {
  if (const char* given = std::getenv("WINEPREFIX"); given && *given) return {given, true};
  std::error_code ignored;
  const auto made = std::filesystem::weakly_canonical(program_dir() + "/../../win32", ignored);
  return {(made.empty() ? program_dir() + "/../../win32" : made.string()) + "/wineprefix", false};
}

void make_wine_prefix_once(const WinePrefix& prefix, const std::string& wine) {
  if (prefix.given || is_made(prefix.path)) return;
  const std::string lock = prefix.path + ".lock";
  const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) throw BenchError("cannot make the Wine prefix " + prefix.path + ": " + lock + ": " + std::strerror(errno));
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  try {
    if (!is_made(prefix.path)) {  // another bench or make check may have made it while this waited
      std::cerr << "gauge-bench: making the Wine prefix " << prefix.path
                << " for the shipped modules, once; it takes about a minute" << std::endl;
      std::error_code ignored;
      std::filesystem::remove_all(prefix.path, ignored);  // what an interrupted making left
      const std::string tools = wine.substr(0, wine.find_last_of('/') + 1);
      run_wine_tool(tools + "wineboot", {"-i"}, prefix.path);
      run_wine_tool(tools + "wineserver", {"-w"}, prefix.path);
      if (!exists(prefix.path + "/system.reg")) throw BenchError("wineboot made no Wine prefix in " + prefix.path);
      const int marker = ::open((prefix.path + "/.made").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (marker >= 0) ::close(marker);
    }
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
}

}  // namespace bench
