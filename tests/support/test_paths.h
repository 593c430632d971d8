#pragma once
// Where the tests find the built modules and the source tree, set by CTest for both targets.
#include <cstdio>
#include <cstdlib>
#include <string>

namespace test_paths {

inline std::string env_or(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

inline std::string module_dir() { return env_or("GAUGE_MODULE_DIR", "build/native/modules"); }
inline std::string source_dir() { return env_or("GAUGE_SOURCE_DIR", "."); }

// The file of a module as this target builds it: Dravel.dll and Kestrune.dll and Ombrisk.gau on
// win32, NAME.so natively.
inline std::string module_path(const std::string& name) {
#if defined(_WIN32)
  const std::string suffix = name == "Ombrisk" ? ".gau" : ".dll";
#else
  const std::string suffix = ".so";
#endif
  return module_dir() + "/" + name + suffix;
}

// A path that CMake gives a test through its environment (a program, a library or a folder of
// the build), named as the test's code names it: passed so rather than compiled in, it leaves
// each test's compilation the same in every clone, so that a compiler cache serves them all.
inline const char* built_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    std::fprintf(stderr, "%s is not set: run the tests through ctest, which sets it\n", name);
    std::exit(2);
  }
  return value;
}

}  // namespace test_paths
