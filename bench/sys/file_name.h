#pragma once
// The parts of a path: its last component, by which messages about a module name its file, and
// the folder a file stands in with the file's own name, for files written beside others.
#include <string>

namespace bench {

inline std::string file_name(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder of a POSIX path: "." for a bare name, "/" for a file at the root.
inline std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The name after a POSIX path's last '/' (empty for a path that ends in one).
inline std::string base_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace bench
