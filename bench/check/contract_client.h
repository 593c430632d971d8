#pragma once
// The contract group of the checks: the module run in a gauge host of its own in the host's
// check mode (gauge-host.exe under Wine for a PE module, gauge-host for a native twin), which
// calls every routine and callback through the contract's checks and reports each.
#include <string>
#include <vector>

#include "bench/check/module_check.h"
#include "bench/runner/opened_module.h"

namespace bench::check {

// Runs the contract's checks on a module that has been opened and read. A host that cannot be
// started, or that crashes or hangs, fails the checks it did not report, with what happened.
std::vector<CheckResult> run_contract(const OpenedModule& module);

// Every contract check, skipped for the reason given.
std::vector<CheckResult> contract_checks_not_run(const std::string& why);

}  // namespace bench::check
