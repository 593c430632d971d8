#pragma once
// Runs a program with arguments and collects its exit status and output, through the bench's
// own process spawner; finds a program on PATH. Its output and errors are collected in files of
// the scratch folder, so that the program's standard output is a regular file, as a shell's
// redirection makes it.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/sys/bench_error.h"
#include "bench/sys/child_process.h"
#include "bench/sys/file_descriptor.h"
#include "bench/sys/file_system.h"

struct ProgramResult {
  int exit_code = -1;  // -1: did not exit normally (a signal)
  int signal = 0;
  std::string out, err;
};

// How long a program a test runs may take before it is killed and the test told so.
inline constexpr std::chrono::minutes program_time_limit{5};

inline std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The first program of that name on PATH, or nothing.
inline std::string program_on_path(const std::string& name) { return bench::find_on_path(name); }

// Standard input is `stdin_path` when one is given, else the test's own.
inline ProgramResult run_program(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& scratch_dir, const std::string& stdin_path = "") {
  const std::string out_path = scratch_dir + "/.stdout", err_path = scratch_dir + "/.stderr";
  const auto create = [](const std::string& path) {
    return bench::FileDescriptor(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  };
  const bench::FileDescriptor in(stdin_path.empty() ? -1 : ::open(stdin_path.c_str(), O_RDONLY | O_CLOEXEC));
  const bench::FileDescriptor out = create(out_path), err = create(err_path);
  ProgramResult r;
  try {
    bench::ChildProcess child({.program = program,
                               .args = args,
                               .environment = bench::current_environment(),
                               .input_fd = stdin_path.empty() ? 0 : in.get(),
                               .output_fd = out.get(),
                               .error_fd = err.get(),
                               .own_group = false});
    const std::string how = child.finish(std::chrono::steady_clock::now() + program_time_limit);
    r.exit_code = child.exit_code();
    r.signal = child.end_signal();
    r.out = read_whole(out_path);
    r.err = read_whole(err_path);
    if (how == "killed after the timeout") r.err += "\n(the test killed " + program + ": " + how + ")";
  } catch (const bench::BenchError& e) {
    r.err = e.what();
  }
  ::unlink(out_path.c_str());
  ::unlink(err_path.c_str());
  return r;
}
