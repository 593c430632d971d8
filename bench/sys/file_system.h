#pragma once
// What the bench asks of paths and of its own place: whether a path is a regular file, the
// folder the running program lies in, and the environment a child starts with.
#include <string>
#include <vector>

namespace bench {

// True if `path` (links followed) is a regular file.
bool is_file(const std::string& path);
// True if `path` is a regular file this process may run.
bool is_executable_file(const std::string& path);
// The first program of that name in the folders of $PATH (the system's usual folders when PATH
// is unset or empty), or nothing. An empty entry is skipped, never taken for the current folder,
// so that a stray colon cannot run a program from wherever the bench was started.
std::string find_on_path(const std::string& name);
// The folder of the running program, from which the gauge hosts and the modules are found;
// "." when the system cannot tell it.
std::string program_dir();
// This process's own environment, as NAME=VALUE entries.
std::vector<std::string> current_environment();

}  // namespace bench
