#pragma once
// The machine's processes as /proc shows them, read so that a process ending while it is read
// (its files then fail with ESRCH, which std::ifstream reports by throwing) is simply left out.
#include <dirent.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

struct ProcessEntry {
  pid_t pid = 0;
  pid_t parent = 0;
  pid_t group = 0;
  char state = 0;            // R, S, D, Z, X, ... as /proc/PID/stat gives it
  std::string command_line;  // the arguments, each ended by a NUL

  // Neither a zombie nor dead: its program may still run.
  bool live() const { return state != 'Z' && state != 'X'; }
  // The first argument: the program as it was started.
  std::string program() const { return command_line.substr(0, command_line.find('\0')); }
  bool mentions(const std::string& text) const { return command_line.find(text) != std::string::npos; }
};

// The whole of a /proc file, or nothing when it cannot be read (the process has gone).
inline std::string read_process_file(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  if (n < 0) text.clear();
  return text;
}

inline std::vector<ProcessEntry> process_table() {
  std::vector<ProcessEntry> processes;
  DIR* proc = ::opendir("/proc");
  if (!proc) return processes;
  while (const dirent* entry = ::readdir(proc)) {
    const std::string name = entry->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string folder = "/proc/" + name;
    // The command's name in stat is in parentheses and may hold any character; the fields
    // after the last ')' are state, parent and process group.
    const std::string stat = read_process_file(folder + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) continue;
    ProcessEntry p;
    p.pid = static_cast<pid_t>(std::atol(name.c_str()));
    p.state = stat[close + 2];
    char* rest = nullptr;
    p.parent = static_cast<pid_t>(std::strtol(stat.c_str() + close + 3, &rest, 10));
    p.group = static_cast<pid_t>(std::strtol(rest, nullptr, 10));
    p.command_line = read_process_file(folder + "/cmdline");
    processes.push_back(std::move(p));
  }
  ::closedir(proc);
  return processes;
}
