#include "bench/check/contract_client.h"

#include <chrono>
#include <map>
#include <memory>

#include "bench/runner/contract_checks.h"
#include "bench/runner/contract_protocol.h"
#include "bench/runner/host_process.h"
#include "bench/runner/host_protocol.h"
#include "bench/sys/bench_error.h"
#include "bench/sys/file_name.h"

namespace bench::check {

namespace {

using Clock = ChildProcess::Clock;

// Each call into the module may run as long as for the other commands, and the host may take as
// long to start; the whole run may take far beyond the second or so it takes once started.
constexpr auto wine_start = protocol::wine_start_limit;
constexpr auto native_start = protocol::native_start_limit;
constexpr auto whole_run = std::chrono::seconds(120);
// Once started, the host says which check it is running at every call of the entry, many times
// a second; silence far beyond one call's limit is a host its own watchdog failed to end.
constexpr auto longest_silence = std::chrono::seconds(60);

const contract::ContractCheck* known_check(const std::string& name) {
  for (const auto& c : contract::checks)
    if (name == c.name) return &c;
  return nullptr;
}

// The checks as reported, and for those the host did not report, the reason.
std::vector<ContractResult> results(const std::map<std::string, ContractResult>& reported, Outcome missing,
                                    const std::string& why) {
  std::vector<ContractResult> out;
  for (const auto& c : contract::checks) {
    const auto at = reported.find(c.name);
    out.push_back(at != reported.end() ? at->second
                                       : ContractResult{{c.name, "contract", missing, c.expected, why}, {}});
  }
  return out;
}

Outcome outcome_of(contract::Result r) {
  switch (r) {
    case contract::Result::ok: return Outcome::ok;
    case contract::Result::skip: return Outcome::skipped;
    case contract::Result::fail: return Outcome::failed;
  }
  return Outcome::failed;
}

}  // namespace

std::vector<ContractResult> contract_checks_not_run(const std::string& why) {
  return results({}, Outcome::skipped, why);
}

std::vector<ContractResult> run_contract(const OpenedModule& module) {
  const std::string name = file_name(module.path());
  std::unique_ptr<HostProcess> host;
  try {
    host = std::make_unique<HostProcess>(
        module, std::vector<std::string>{std::string(protocol::option::check), std::string(protocol::option::name),
                                         name, std::string(protocol::option::timeout_ms),
                                         std::to_string(protocol::call_time_limit.count())});
  } catch (const BenchError& e) {
    // Not the module's fault, but nothing of its contract is shown: the checks fail, and
    // --no-contract skips them.
    return results({}, Outcome::failed, std::string("could not be run: ") + e.what());
  }
  ChildProcess& child = host->child();
  const auto started = Clock::now() + (host->under_wine() ? wine_start : native_start);
  const auto last = started + whole_run;
  auto deadline = started;
  std::map<std::string, ContractResult> reported;
  std::string running = "contract.faults";  // the check a crash or hang fails
  std::string ended;                        // why the host stopped before it had reported every check
  for (;;) {
    std::string text;
    const ChildProcess::Read read = child.read_line(text, deadline);
    if (read == ChildProcess::Read::timed_out) {
      ended = "the gauge host did not finish the checks in time; it was killed";
      break;
    }
    if (read == ChildProcess::Read::closed) {
      const std::string tail = child.error_tail();
      ended = "the gauge host ended (" + child.finish(Clock::now() + std::chrono::seconds(2)) + ") before it reported" +
              (tail.empty() ? "" : " (it said: " + tail + ")");
      break;
    }
    deadline = std::min(last, Clock::now() + longest_silence);
    const auto line = contract::parse_report_line(text);
    if (!line) continue;  // module code may write to the channel too; what is not a report is not one
    using Kind = contract::ReportLine::Kind;
    if (line->kind == Kind::checked) break;
    if (line->kind == Kind::running) {
      if (known_check(line->check.name)) running = line->check.name;
    } else if (line->kind == Kind::check) {
      if (const contract::ContractCheck* c = known_check(line->check.name))
        reported[c->name] = {{c->name, "contract", outcome_of(line->check.result), c->expected, line->check.found},
                             line->check.at};
    } else {
      ended = line->kind == Kind::fail    ? "the gauge host refused the module: " + line->text
              : line->kind == Kind::crash ? "the module crashed its host: " + line->text
                                          : "the module hung: " + line->text + "; its host was ended";
      break;
    }
  }
  if (ended.empty()) return results(reported, Outcome::failed, "the gauge host did not report it");
  // A crash, a hang or a refusal is the module's fault; the check the host was running says so,
  // and the checks it kept from reporting are skipped.
  const contract::ContractCheck* blamed = known_check(running);
  reported[blamed->name] = {{blamed->name, "contract", Outcome::failed, blamed->expected, ended}, {}};
  return results(reported, Outcome::skipped, "not reported: " + ended);
}

}  // namespace bench::check
