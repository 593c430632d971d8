#pragma once
// The command line of a measuring program, read alike in each: --help prints its usage (exit 0),
// and an argument it does not take, or a value it refuses, is one line on standard error that
// names it (exit 2).
#include <cstdio>
#include <string>

#include "bench/view/command_values.h"

namespace bench::perf {

// Reads argv[1...]: `take(arg, value)` takes one argument, calling value() for the option's
// value, may throw cli::UsageError, and returns false for an argument it does not know. Returns
// the status to exit with, or -1 when the program is to go on.
template <typename Take>
int read_arguments(int argc, char** argv, const char* program, const char* usage, Take take) {
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      const auto value = [&]() -> std::string {
        if (i + 1 >= argc) throw cli::UsageError(arg + " needs its value");
        return argv[++i];
      };
      if (arg == "--help" || arg == "-h") {
        std::fputs(usage, stdout);
        return 0;
      }
      if (!take(arg, value)) throw cli::UsageError("unknown option " + arg);
    }
  } catch (const cli::UsageError& e) {
    std::fprintf(stderr, "%s: %s (%s --help tells the options)\n", program, e.what(), program);
    return 2;
  }
  return -1;
}

}  // namespace bench::perf
