#include "bench/check/contract_client.h"

#include "bench/runner/contract_checks.h"

namespace bench::check {

std::vector<CheckResult> contract_checks_not_run(const std::string& why) {
  std::vector<CheckResult> results;
  for (const auto& c : contract::checks) results.push_back({c.name, "contract", Outcome::skipped, c.expected, why});
  return results;
}

std::vector<CheckResult> run_contract(const OpenedModule&) { return contract_checks_not_run("not yet run"); }

}  // namespace bench::check
