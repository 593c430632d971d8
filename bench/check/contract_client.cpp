#include "bench/check/contract_client.h"

#include <chrono>
#include <map>
#include <memory>

#include "bench/runner/contract_checks.h"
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

std::string text_of(std::string_view word) { return protocol::bytes_from_hex(word).value_or(std::string(word)); }

// The checks as reported, and for those the host did not report, the reason.
std::vector<CheckResult> results(const std::map<std::string, CheckResult>& reported, Outcome missing,
                                 const std::string& why) {
  std::vector<CheckResult> out;
  for (const auto& c : contract::checks) {
    const auto at = reported.find(c.name);
    out.push_back(at != reported.end() ? at->second : CheckResult{c.name, "contract", missing, c.expected, why});
  }
  return out;
}

}  // namespace

std::vector<CheckResult> contract_checks_not_run(const std::string& why) { return results({}, Outcome::skipped, why); }

std::vector<CheckResult> run_contract(const OpenedModule& module) {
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
  const auto deadline = Clock::now() + (host->under_wine() ? wine_start : native_start) + whole_run;
  std::map<std::string, CheckResult> reported;
  std::string ended;  // why the host stopped before it had reported every check
  for (;;) {
    std::string line;
    const ChildProcess::Read read = child.read_line(line, deadline);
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
    const auto w = protocol::words(line);
    if (w.empty()) continue;
    if (w[0] == "checked") break;
    if (w[0] == "check" && w.size() == 4) {
      const std::string check(w[1]);
      for (const auto& c : contract::checks)
        if (check == c.name) {
          const Outcome outcome = w[2] == "ok" ? Outcome::ok : w[2] == "skip" ? Outcome::skipped : Outcome::failed;
          reported[check] = {check, "contract", outcome, c.expected, text_of(w[3])};
        }
    } else if (w.size() == 2 && (w[0] == "fail" || w[0] == "crash" || w[0] == "hang")) {
      const std::string text = text_of(w[1]);
      ended = w[0] == "fail"    ? "the gauge host refused the module: " + text
              : w[0] == "crash" ? "the module crashed its host: " + text
                                : "the module hung: " + text + "; its host was ended";
      break;
    }
  }
  if (ended.empty()) return results(reported, Outcome::failed, "the gauge host did not report it");
  // A crash, a hang or a refusal is the module's fault; the checks it kept from reporting say so.
  for (const auto& c : contract::checks)
    if (std::string(c.name) == "contract.faults")
      reported[c.name] = {c.name, "contract", Outcome::failed, c.expected, ended};
  return results(reported, Outcome::skipped, "not reported: " + ended);
}

}  // namespace bench::check
