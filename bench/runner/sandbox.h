#pragma once
// Module code in a sandbox: a gauge host runs under bubblewrap (bwrap) when it is installed and
// the system lets it make one. There the host sees only what it needs -- the system's programs
// and libraries (/usr and the links into it, a few files of /etc), and under /gauge the host
// program, the files named for it and a Wine prefix sealed as below -- all read-only but a
// private /tmp, with no capabilities to change that (not even when root runs the bench); the
// user's home folder, the checkout and other users' files are not there at all, not even as the
// empty folders above a path bound at its own place. There is no network (a
// namespace of its own, with no interface up), and the host and everything it starts live in a
// PID namespace that ends with bwrap, which ends with the bench. Without bubblewrap, or where the
// kernel refuses it, the host runs as before, with the user's rights, and the bench says so once.
#include <string>
#include <vector>

#include "bench/sys/child_process.h"
#include "bench/sys/file_descriptor.h"

namespace bench {

// Where the sandbox shows what it binds for a host.
namespace inside_sandbox {
inline constexpr const char* host_folder = "/gauge/host";      // the host program
inline constexpr const char* module_folder = "/gauge/module";  // a PE module's private copy
inline constexpr const char* wine_prefix = "/gauge/wine-prefix";
}  // namespace inside_sandbox

struct SandboxView {
  struct Bind {
    std::string outside, inside;
  };
  std::vector<Bind> read_only;  // files or folders bound read-only
  // A Wine prefix made and kept outside the sandbox, shown at inside_sandbox::wine_prefix but
  // sealed: read-only, with private copies of its registry files (sandbox.cpp says what that
  // guarantees).
  std::string wine_prefix;
};

// Whether hosts run in a sandbox here, found once per process by making one; the first time it
// is not, the bench says so on standard error.
bool sandbox_available();

// A program rewritten to run in the sandbox, with the files bwrap copies from (its registry
// files), which must stay open until the program has started.
struct SandboxedProgram {
  ChildProgram program;
  bool sandboxed = false;
  std::vector<FileDescriptor> copied_files;
};

// `program`, whose paths name what it uses as the sandbox shows it, rewritten to run inside the
// sandbox (bwrap and its options, then the program and its arguments); as it is when there can
// be no sandbox. Throws BenchError when a file of the Wine prefix cannot be read.
SandboxedProgram run_in_sandbox(ChildProgram program, const SandboxView& view);

// bwrap on PATH, or nothing.
std::string find_bubblewrap();

}  // namespace bench
