#pragma once
// Where the measuring programs find the native modules: GAUGE_MODULE_DIR, or ../modules beside
// the program.
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace bench::perf {

inline std::string module_dir() {
  if (const char* dir = std::getenv("GAUGE_MODULE_DIR"); dir && *dir) return dir;
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "build/native/modules";
  return std::filesystem::path(std::string(buffer, static_cast<size_t>(n))).parent_path().string() + "/../modules";
}

}  // namespace bench::perf
