/*
 * Answers questions about paths and the running process from stat, /proc and the environment,
 * keeping no state between calls; failures come back as false, an empty string or ".".
 */
#include "bench/sys/file_system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

extern char** environ;

namespace bench {

bool is_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_executable_file(const std::string& path) { return is_file(path) && ::access(path.c_str(), X_OK) == 0; }

std::string find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  for (size_t begin = 0; begin <= dirs.size();) {
    size_t end = dirs.find(':', begin);
    // The last entry has no colon: in "/a:/b" its end becomes 5, then begin 6, past the size,
    // which ends the loop.
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(begin, end - begin);
    if (!dir.empty() && is_executable_file(dir + "/" + name)) return dir + "/" + name;
    begin = end + 1;
  }
  return {};
}

std::string program_dir() {
  char buffer[PATH_MAX];
  // readlink writes no terminating null, so the string is built from the length n.
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return ".";
  std::string exe(buffer, static_cast<size_t>(n));
  const size_t slash = exe.find_last_of('/');
  return slash == std::string::npos ? "." : exe.substr(0, slash);
}

std::vector<std::string> current_environment() {
  std::vector<std::string> env;
  // environ itself may be null, as after clearenv.
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  return env;
}

}  // namespace bench
