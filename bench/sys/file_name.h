#pragma once
// The last component of a path, by which messages about a module name its file.
#include <string>

namespace bench {

inline std::string file_name(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace bench
