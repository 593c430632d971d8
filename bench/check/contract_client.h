#pragma once
// The contract group of the checks: the module run in a gauge host of its own in the host's
// check mode (gauge-host.exe under Wine for a PE module, gauge-host for a native twin), which
// calls every routine and callback through the contract's checks and reports each.
#include <cstdint>
#include <string>
#include <vector>

#include "bench/check/module_check.h"
#include "bench/runner/opened_module.h"

namespace bench::check {

// A contract check as the host reported it, with the module offsets of the instructions its
// failures were at (where the host could tell them), so that a fault the file's checks have
// told already is told once.
struct ContractResult {
  CheckResult result;
  std::vector<uint32_t> at;
};

// Runs the contract's checks on a module that has been opened and read. A host that cannot be
// started, or that crashes or hangs, fails the check it was running (the one it last said), and
// the checks it did not report are skipped with what happened.
std::vector<ContractResult> run_contract(const OpenedModule& module);

// Every contract check, skipped for the reason given.
std::vector<ContractResult> contract_checks_not_run(const std::string& why);

}  // namespace bench::check
