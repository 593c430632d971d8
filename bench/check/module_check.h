#pragma once
// gauge-bench check: the drop-in contract of a gauge module file, as a list of checks in five
// groups. The file, its records, its resources and its code are checked from the file alone;
// the calling contract by running every routine and callback in a gauge host of its own (under
// Wine for a PE module). A native twin gets the checks that apply to it; the others are skipped
// with the reason. One fault is one failure: a check that presupposes what another has found
// wanting is skipped, naming that check.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/file/module_file.h"

namespace bench::check {

// A warning is told but does not fail the module: what a module may do on purpose, though the
// frame's own modules do not.
enum class Outcome { ok, warned, failed, skipped };

struct CheckResult {
  std::string name;   // "file.checksum": the group, a dot, the check
  std::string group;  // "file", "records", "resources", "code", "against" or "contract"
  Outcome outcome = Outcome::ok;
  std::string expected;  // what the check asks of a module
  std::string found;     // what the module holds: the evidence, the fault, or why it was skipped
};

struct CheckOptions {
  // Imports a PE module may have, as "library!function"; the library's name is matched without
  // regard to case, as the Windows loader matches it.
  std::vector<std::string> allowed_imports{"user32.dll!wsprintfA"};
  // Whether the calling contract is run (in a gauge host process); when not, its checks are
  // skipped.
  bool contract = true;
  // The module a re-skin was made from (check --against): when set, the against group tells
  // what the re-skin changed and fails what the host or the records cannot take.
  std::shared_ptr<const ModuleFile> against;
};

struct ModuleReport {
  std::string module;      // the path as given
  std::string format;      // "PE32 i386", "ELF64 x86-64", or empty if the file is no module
  std::string gauge_name;  // empty if the records do not decode
  std::vector<CheckResult> checks;

  size_t count(Outcome outcome) const;
  // Whether no check failed: skipped checks do not fail a module.
  bool passed() const { return count(Outcome::failed) == 0; }
};

// Runs every check on the module at `path`. Never throws for a fault of the module: a file that
// cannot be read fails its first check and skips the rest.
ModuleReport check_module(const std::string& path, const CheckOptions& options = {});

const char* outcome_name(Outcome outcome);  // "ok", "warn", "FAIL", "skipped"
// A 32-bit value as the checks show one: "0x0001A2B3".
std::string hex32(uint32_t value);

}  // namespace bench::check
