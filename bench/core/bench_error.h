#pragma once
// The one error the bench reports: a message that names what is wrong, for a one-line report.
#include <stdexcept>
#include <string>

namespace bench {

struct BenchError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The last component of a path, by which messages about a module name its file.
inline std::string file_name(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace bench
