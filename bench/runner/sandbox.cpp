#include "bench/runner/sandbox.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "bench/sys/bench_error.h"
#include "bench/sys/file_system.h"
#include "bench/sys/printable_text.h"

namespace bench {

namespace {

// bwrap's options for every host: namespaces of its own (network and PID among them), a session
// of its own (no terminal to push input into), the whole file system read-only, fresh /dev and
// /proc, an empty private /tmp, and an end with the process that started it.
std::vector<std::string> base_options() {
  return {"--die-with-parent",
          "--unshare-all",
          "--new-session",
          "--ro-bind",
          "/",
          "/",
          "--dev",
          "/dev",
          "--proc",
          "/proc",
          "--tmpfs",
          "/tmp",
          "--setenv",
          "TMPDIR",
          "/tmp"};
}

// Whether bwrap can make the sandbox here, found once per process by making one; else why not.
struct Availability {
  std::string bwrap;
  std::string refusal;  // empty when the sandbox works
};

Availability probe() {
  Availability a;
  a.bwrap = find_bubblewrap();
  if (a.bwrap.empty()) {
    a.refusal = "bubblewrap (bwrap) is not installed (on Debian: apt-get install bubblewrap)";
    return a;
  }
  ChildProgram check;
  check.program = a.bwrap;
  check.environment = current_environment();
  check.args = base_options();
  check.args.insert(check.args.end(), {"--", "true"});
  try {
    ChildProcess child(check);
    const std::string how = child.finish(ChildProcess::Clock::now() + std::chrono::seconds(10));
    if (child.exit_code() != 0) {
      const std::string said = child.error_tail();
      a.refusal = "bubblewrap cannot make a sandbox here (" + (said.empty() ? how : printable_excerpt(said)) + ")";
    }
  } catch (const BenchError& e) {
    a.refusal = std::string("bubblewrap cannot be run (") + e.what() + ")";
  }
  return a;
}

const Availability& availability() {
  static const Availability a = [] {
    Availability found = probe();
    if (!found.refusal.empty())
      std::fprintf(stderr, "gauge-bench: note: %s; module code runs with your rights, outside a sandbox\n",
                   found.refusal.c_str());
    return found;
  }();
  return a;
}

}  // namespace

std::string find_bubblewrap() { return find_on_path("bwrap"); }

bool run_in_sandbox(ChildProgram& program, const SandboxPaths& paths) {
  const Availability& a = availability();
  if (!a.refusal.empty()) return false;
  std::vector<std::string> args = base_options();
  for (const std::string& p : paths.writable) args.insert(args.end(), {"--bind", p, p});
  for (const std::string& p : paths.read_only) args.insert(args.end(), {"--ro-bind", p, p});
  args.push_back("--");
  args.push_back(program.program);
  args.insert(args.end(), program.args.begin(), program.args.end());
  program.program = a.bwrap;
  program.args = std::move(args);
  return true;
}

}  // namespace bench
