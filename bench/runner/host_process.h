#pragma once
// Starting a gauge host for a module that has been opened and checked: natively gauge-host,
// handed a sealed copy of the checked bytes as its descriptor 3 (sealed_copy.h); for a PE
// module gauge-host.exe under Wine, loading a private copy of the checked bytes; either in the sandbox (sandbox.h)
// where there can be one. The host's whole process group is killed and reaped, and the private copy removed, when the
// HostProcess is destroyed, or by the signal handler (stop_signals.h); the host is also killed by the system should the
// bench end without either.
#include <memory>
#include <string>
#include <vector>

#include "bench/runner/opened_module.h"
#include "bench/sys/child_process.h"
#include "bench/sys/staging_folder.h"

namespace bench {

// Where the gauge host programs are found, as --help states it: gauge-host beside the running
// program (or $GAUGE_HOST), and gauge-host.exe in ../../win32/bin from there (or $GAUGE_HOST_EXE).
std::string native_host_program();
std::string windows_host_program();

class HostProcess {
 public:
  // Starts the host with `options` before the module argument. Throws BenchError naming the
  // module if Wine or the host program is missing or the process cannot be started.
  HostProcess(const OpenedModule& module, const std::vector<std::string>& options);
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  ChildProcess& child() const { return *child_; }
  bool under_wine() const { return wine_; }

 private:
  void remove_private_copy();

  std::string name_;
  bool wine_ = false;
  std::string copy_file_;
  StagingFolder private_copy_;  // the checked bytes of a PE module, for Wine to load
  std::unique_ptr<ChildProcess> child_;
};

}  // namespace bench
