#pragma once
// Module code in a sandbox: a gauge host runs under bubblewrap (bwrap) when it is installed and
// the system lets it make one. There the file system is read-only but for a private /tmp and the
// paths named writable (the Wine prefix), there is no network (a namespace of its own, with no
// interface up), and the host and everything it starts live in a PID namespace that ends with
// bwrap, which ends with the bench. Without bubblewrap, or where the kernel refuses it, the host
// runs as before, with the user's rights, and the bench says so once.
#include <string>
#include <vector>

#include "bench/sys/child_process.h"

namespace bench {

struct SandboxPaths {
  std::vector<std::string> writable;   // bound read-write at their own paths
  std::vector<std::string> read_only;  // bound read-only at their own paths, over the private /tmp
};

// Rewrites `program` to run inside the sandbox (bwrap and its options, then the program and its
// arguments), or leaves it as it is when there can be no sandbox. Returns whether it is sandboxed.
bool run_in_sandbox(ChildProgram& program, const SandboxPaths& paths);

// bwrap on PATH, or nothing.
std::string find_bubblewrap();

}  // namespace bench
