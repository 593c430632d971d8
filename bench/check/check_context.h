#pragma once
// What the groups of checks share while one module is checked: the file as read, its records
// as decoded, the code walk, and what each check presupposes of them. Internal to bench/check.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/check/code_walk.h"
#include "bench/check/module_check.h"
#include "bench/file/decoded_gauge.h"
#include "bench/file/module_file.h"
#include "bench/sys/word_list.h"

namespace bench::check {

// What one check found: its outcome and the evidence, the fault, or why it was skipped. The
// check's name and what it asks of a module stand in its row of all_static_checks.
struct Finding {
  Outcome outcome = Outcome::ok;
  std::string found;
};
inline Finding passed(std::string found) { return {Outcome::ok, std::move(found)}; }
inline Finding warned(std::string found) { return {Outcome::warned, std::move(found)}; }
inline Finding failed(std::string found) { return {Outcome::failed, std::move(found)}; }
// For a reason of the check's own; what it presupposes is its row's to say.
inline Finding skipped(std::string why) { return {Outcome::skipped, std::move(why)}; }

// What a check presupposes of the module, beyond a file read in a module format. A check whose
// presupposition does not hold is skipped with the reason, naming the check that fails for it,
// so that one fault is one failure.
enum Presupposes : unsigned {
  needs_gauge_module = 1u << 0,  // the file exports Linkage and ImportTable (file.exports)
  needs_pe = 1u << 1,            // the host's format: a native twin skips the check, saying why
  needs_records = 1u << 2,       // the records decode (records.tree)
  needs_relocations = 1u << 3,   // a PE module has base relocations (file.relocations)
  needs_code = 1u << 4,          // the PE image was laid out and its code walked (code.walk)
};

struct CheckContext {
  CheckContext(const ModuleFile& f, const CheckOptions& o)
      : file(f), options(o), pe(f.format == ModuleFile::Format::pe32) {}

  const ModuleFile& file;
  const CheckOptions& options;
  const bool pe;
  std::unique_ptr<DecodedGauge> gauge;  // the records as the loader relocates them; null if they do not decode
  std::string decode_error;             // why they do not
  std::optional<CodeSpace> space;       // PE only: the image at its preferred base
  std::string layout_error;             // why it could not be laid out
  std::vector<CodeRoot> roots;          // the entry, then what the records name
  std::optional<CodeWalk> walk;         // PE only

  // The root walk of the root at this address, if the walk has one.
  const RootWalk* root_walk(uint64_t address) const;
  // The root walk of a routine or callback a record field names, if the walk has one.
  template <class Routine>
  const RootWalk* walk_of(Routine routine) const {
    if (!gauge || !space) return nullptr;
    const auto offset = gauge->code_offset_of(routine);
    return offset ? root_walk(space->base + *offset) : nullptr;
  }
};

// Lays out the image at its preferred base and walks the code from the entry and (when the
// records decoded) every routine and callback; PE only.
void walk_module_code(CheckContext& context);

// The checks, by group; all_static_checks (module_check.cpp) lists them in the order they are
// reported, each with what it presupposes. A check runs only when that holds.
// file_checks.cpp
Finding check_format(const CheckContext& c);
Finding check_exports(const CheckContext& c);
Finding check_sections(const CheckContext& c);
Finding check_windows_9x(const CheckContext& c);
Finding check_records_writable(const CheckContext& c);
Finding check_resource_section(const CheckContext& c);
Finding check_relocations(const CheckContext& c);
Finding check_checksum(const CheckContext& c);
Finding check_imports(const CheckContext& c);
Finding check_tls(const CheckContext& c);
Finding check_entry(const CheckContext& c);
// content_checks.cpp
Finding check_tree(const CheckContext& c);
Finding check_mouse_list(const CheckContext& c);
Finding check_code_addresses(const CheckContext& c);
Finding check_bitmaps(const CheckContext& c);
Finding check_language(const CheckContext& c);
Finding check_points(const CheckContext& c);
Finding check_version(const CheckContext& c);
// reskin_checks.cpp: against the module a re-skin was made from (options.against)
Finding check_against_sections(const CheckContext& c);
Finding check_against_resources(const CheckContext& c);
Finding check_against_language(const CheckContext& c);
Finding check_against_version(const CheckContext& c);
// code_checks.cpp
Finding check_walk(const CheckContext& c);
Finding check_pentium(const CheckContext& c);
Finding check_quiet_compares(const CheckContext& c);
Finding check_services(const CheckContext& c);

// The module offsets of the signalling comparisons the walk found, ascending.
std::vector<uint32_t> signalling_compare_offsets(const CheckContext& c);
// Why the module's routines must not be run: a call of a services slot no gauge may call, which
// would run whatever a host keeps there; empty if there is none.
std::string forbidden_service_call(const CheckContext& c);

}  // namespace bench::check
