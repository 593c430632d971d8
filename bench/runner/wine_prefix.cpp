#include "bench/runner/wine_prefix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <vector>

#include "bench/sys/bench_error.h"
#include "bench/sys/child_process.h"
#include "bench/sys/file_descriptor.h"
#include "bench/sys/file_system.h"

extern char** environ;

namespace bench {

namespace {

// A new prefix takes Wine a minute or so; one that takes five has hung.
constexpr auto making_limit = std::chrono::minutes(5);

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Whether Wine has filled the prefix: wineboot writes system.reg last.
bool has_registry(const std::string& prefix) {
  struct stat st {};
  return ::stat((prefix + "/system.reg").c_str(), &st) == 0 && st.st_size > 0;
}

// The build's prefix counts as made once tools/wine-prefix, or this, has finished it: the
// marker follows once its server has written everything out.
bool is_made(const std::string& prefix) { return has_registry(prefix) && exists(prefix + "/.made"); }

// Runs a Wine tool with the prefix's environment and waits for it; throws naming it if it fails.
// It runs in the bench's own process group, so that ending it does not end the Wine server it
// starts, which must write the prefix out; its output goes nowhere.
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
  const FileDescriptor nothing(::open("/dev/null", O_RDWR | O_CLOEXEC));
  ChildProcess child(ChildProgram{.program = program,
                                  .args = args,
                                  .environment = env,
                                  .input_fd = nothing.get(),
                                  .output_fd = nothing.get(),
                                  .own_group = false});
  const bool ended = child.ended_by(ChildProcess::Clock::now() + making_limit);
  const std::string end = child.finish(ChildProcess::Clock::now());
  if (!ended) throw BenchError(program + " did not make the Wine prefix " + prefix + " within 5 minutes");
  if (child.exit_code() != 0) {
    const std::string said = child.error_tail();
    throw BenchError(program + " failed to make the Wine prefix " + prefix + " (" + end + ")" +
                     (said.empty() ? "" : ": " + said));
  }
}

}  // namespace

WinePrefix wine_prefix() {
  if (const char* given = std::getenv("WINEPREFIX"); given && *given) return {given, true};
  std::error_code ignored;
  const auto made = std::filesystem::weakly_canonical(program_dir() + "/../../win32", ignored);
  return {(made.empty() ? program_dir() + "/../../win32" : made.string()) + "/wineprefix", false};
}

void make_wine_prefix_once(const WinePrefix& prefix, const std::string& wine) {
  const auto made = [&] { return prefix.given ? has_registry(prefix.path) : is_made(prefix.path); };
  if (made()) return;
  // The build's prefix is locked by a file beside it, as tools/wine-prefix locks it; a prefix of
  // the user's own by its folder, so that nothing is added beside it.
  FileDescriptor fd;
  if (prefix.given) {
    if (::mkdir(prefix.path.c_str(), 0700) != 0 && errno != EEXIST)
      throw BenchError("cannot make the Wine prefix " + prefix.path + ": " + std::strerror(errno));
    fd = FileDescriptor(::open(prefix.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) throw BenchError("cannot open the Wine prefix " + prefix.path + ": " + std::strerror(errno));
  } else {
    const std::string lock = prefix.path + ".lock";
    fd = FileDescriptor(::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!fd)
      throw BenchError("cannot make the Wine prefix " + prefix.path + ": " + lock + ": " + std::strerror(errno) +
                       " (set WINEPREFIX to a prefix of your own)");
  }
  while (::flock(fd.get(), LOCK_EX) != 0 && errno == EINTR) {
  }
  // The lock goes with the descriptor, however this returns.
  if (made()) return;  // another bench or make check may have made it while this waited
  std::cerr << "gauge-bench: making the Wine prefix " << prefix.path << (prefix.given ? "" : " for the shipped modules")
            << ", once; it takes about a minute" << std::endl;
  if (!prefix.given) {
    std::error_code ignored;
    std::filesystem::remove_all(prefix.path, ignored);  // what an interrupted making left
  }
  const std::string tools = wine.substr(0, wine.find_last_of('/') + 1);
  run_wine_tool(tools + "wineboot", {"-i"}, prefix.path);
  run_wine_tool(tools + "wineserver", {"-w"}, prefix.path);
  if (!has_registry(prefix.path)) throw BenchError("wineboot made no Wine prefix in " + prefix.path);
  if (!prefix.given)
    FileDescriptor marker(::open((prefix.path + "/.made").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
}

}  // namespace bench
