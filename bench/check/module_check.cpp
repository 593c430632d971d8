#include "bench/check/module_check.h"

#include <algorithm>
#include <cstdio>

#include "bench/check/check_context.h"
#include "bench/check/contract_client.h"
#include "bench/runner/opened_module.h"
#include "bench/sys/bench_error.h"

namespace bench::check {

namespace {

// Every check, by group, so that a module that cannot be read still lists them all.
const char* const all_static_checks[] = {
    "file.format",
    "file.sections",
    "file.records_writable",
    "file.resources_section",
    "file.relocations",
    "file.checksum",
    "file.exports",
    "file.imports",
    "file.tls",
    "file.entry",
    "records.tree",
    "records.mouse_list",
    "records.code_addresses",
    "resources.bitmaps",
    "resources.language",
    "resources.points",
    "resources.version",
    "code.walk",
    "code.pentium",
    "code.quiet_compares",
};

}  // namespace

void CheckContext::add(const std::string& name, Outcome outcome, const std::string& expected,
                       const std::string& found) {
  results.push_back({name, name.substr(0, name.find('.')), outcome, expected, found});
}

const RootWalk* CheckContext::root_walk(uint64_t address) const {
  if (!walk) return nullptr;
  for (size_t i = 0; i < roots.size() && i < walk->roots.size(); ++i)
    if (roots[i].address == address) return &walk->roots[i];
  return nullptr;
}

std::string hex32(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

size_t ModuleReport::count(Outcome outcome) const {
  return static_cast<size_t>(
      std::count_if(checks.begin(), checks.end(), [&](const CheckResult& c) { return c.outcome == outcome; }));
}

const char* outcome_name(Outcome outcome) {
  switch (outcome) {
    case Outcome::ok: return "ok";
    case Outcome::failed: return "FAIL";
    case Outcome::skipped: return "skipped";
  }
  return "?";
}

ModuleReport check_module(const std::string& path, const CheckOptions& options) {
  ModuleReport report;
  report.module = path;
  std::unique_ptr<OpenedModule> opened;
  try {
    opened = std::make_unique<OpenedModule>(path);
  } catch (const BenchError& e) {
    // Nothing else can be looked at: the one failure says why, the rest are skipped.
    for (const char* name : all_static_checks) {
      const std::string n = name;
      CheckResult r{n, n.substr(0, n.find('.')), Outcome::skipped, "", "the file could not be read as a module"};
      if (n == "file.format") r = {n, "file", Outcome::failed, "a PE32 DLL for the i386, the host's format", e.what()};
      report.checks.push_back(r);
    }
    for (CheckResult r : contract_checks_not_run("the file could not be read as a module")) report.checks.push_back(r);
    return report;
  }
  const ModuleFile& file = opened->file();
  CheckContext context(file, options);
  report.format = context.pe ? "PE32 i386" : "ELF64 x86-64";
  if (context.pe) {
    try {
      context.headers = read_pe_headers(file);
    } catch (const BenchError& e) {
      context.decode_error = e.what();
    }
  }
  try {
    context.gauge = std::make_unique<DecodedGauge>(decode_gauge(file));
    report.gauge_name = context.gauge->gauge_name();
  } catch (const BenchError& e) {
    context.decode_error = e.what();
  }
  if (context.pe && context.headers) walk_module_code(context);
  check_file(context);
  check_records(context);
  check_resources(context);
  check_code(context);
  report.checks = std::move(context.results);
  std::vector<CheckResult> contract;
  if (!options.contract) {
    contract = contract_checks_not_run("--no-contract was given");
  } else if (!context.gauge) {
    contract = contract_checks_not_run("the records do not decode, so no host can install the gauge");
  } else {
    contract = run_contract(*opened);
  }
  report.checks.insert(report.checks.end(), contract.begin(), contract.end());
  return report;
}

}  // namespace bench::check
