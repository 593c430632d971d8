#pragma once
// What the groups of checks share while one module is checked: the file as read, its records
// as decoded, the code walk, and the results so far. Internal to bench/check.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/check/code_walk.h"
#include "bench/check/module_check.h"
#include "bench/check/pe_headers.h"
#include "bench/file/decoded_gauge.h"
#include "bench/file/module_file.h"
#include "bench/sys/word_list.h"

namespace bench::check {

struct CheckContext {
  CheckContext(const ModuleFile& f, const CheckOptions& o)
      : file(f), options(o), pe(f.format == ModuleFile::Format::pe32) {}

  const ModuleFile& file;
  const CheckOptions& options;
  const bool pe;
  std::optional<PeHeaders> headers;     // PE only
  std::unique_ptr<DecodedGauge> gauge;  // the records as the loader relocates them; null if they do not decode
  std::string decode_error;             // why they do not
  std::optional<CodeSpace> space;       // PE only: the image at its preferred base
  std::vector<CodeRoot> roots;          // the entry, then what the records name
  std::optional<CodeWalk> walk;         // PE only
  std::vector<CheckResult> results;

  void add(const std::string& name, Outcome outcome, const std::string& expected, const std::string& found);
  void ok(const std::string& name, const std::string& expected, const std::string& found) {
    add(name, Outcome::ok, expected, found);
  }
  void fail(const std::string& name, const std::string& expected, const std::string& found) {
    add(name, Outcome::failed, expected, found);
  }
  void skip(const std::string& name, const std::string& expected, const std::string& why) {
    add(name, Outcome::skipped, expected, why);
  }
  // The root walk of the root at this address, if the walk has one.
  const RootWalk* root_walk(uint64_t address) const;
};

// The groups, in the order they are reported.
void check_file(CheckContext& context);
void check_records(CheckContext& context);
void check_resources(CheckContext& context);
void check_code(CheckContext& context);
// Lays out the image at its preferred base and walks the code from the entry and (when the
// records decoded) every routine and callback; PE only.
void walk_module_code(CheckContext& context);

}  // namespace bench::check
