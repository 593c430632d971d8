#pragma once
// Where the measuring programs find the native modules: GAUGE_MODULE_DIR, or ../modules beside
// the program.
#include <cstdlib>
#include <string>

#include "bench/sys/file_system.h"

namespace bench::perf {

inline std::string module_dir() {
  if (const char* dir = std::getenv("GAUGE_MODULE_DIR"); dir && *dir) return dir;
  return bench::program_dir() + "/../modules";
}

}  // namespace bench::perf
