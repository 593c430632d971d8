/*
 * Judges one gauge module file and gathers the verdicts into a ModuleReport. check_module opens
 * the file, builds a CheckContext, decodes the records and, for a PE module, walks its code, then
 * hands the context to run_static_checks, which goes through two tables of checks. Decode and walk
 * must come first, because unmet reads their results to decide which checks to skip. The contract
 * checks come last, and settle_contract then turns failures already told by a file check into
 * skips. A BenchError from opening or decoding becomes a result and does not leave check_module.
 */
#include "bench/check/module_check.h"

#include <algorithm>
#include <cstdio>

#include "bench/check/check_context.h"
#include "bench/check/contract_client.h"
#include "bench/runner/opened_module.h"
#include "bench/sys/bench_error.h"

namespace bench::check {

namespace {

constexpr uint16_t machine_i386 = 0x14C;
constexpr uint16_t machine_x86_64 = 62;  // ELF's EM_X86_64

// One check of the file alone: its name, what it asks of a module, what it presupposes, why a
// native twin skips it (for a check that needs the PE module), and the function that runs it.
struct StaticCheck {
  const char* name;
  // Null means the wording depends on the options; expected_of then asks expected_imports, so a
  // null entry gets the import wording whatever its name. In the tables file.imports is the one
  // such entry.
  const char* expected;
  // Bits of what must hold before run is called. run_static_checks tests needs_pe itself and
  // leaves the others to unmet; the bits of against_checks are 0 and are not consulted.
  unsigned needs;
  // Must not be null where needs holds needs_pe: on a native twin it is turned into a std::string
  // as the reason for the skip, and a string cannot be built from a null pointer.
  const char* twin;
  Finding (*run)(const CheckContext&);
};

// Each combination includes needs_gauge_module, so a file without the two exports gets that one
// reason from unmet, whatever else a check needs.
constexpr unsigned gauge = needs_gauge_module;
constexpr unsigned records = needs_gauge_module | needs_records;
constexpr unsigned pe = needs_gauge_module | needs_pe;
constexpr unsigned pe_code = needs_gauge_module | needs_pe | needs_records | needs_code;

const char* const twin_code =
    "a native twin runs x86-64 code built for this machine; the Pentium's instruction set and the host's "
    "floating-point rules are asked of the PE module";

// Every check of the file, its records, resources and code, in the order they are reported. A
// module that cannot be read still lists them all.
const StaticCheck all_static_checks[] = {
    {"file.format", "a PE32 DLL for the i386 (machine 0x14C), the host's format", 0, nullptr, check_format},
    {"file.exports", "exports ImportTable and Linkage by name, as data, and nothing else", 0, nullptr, check_exports},
    {"file.sections",
     "sections in ascending order without overlap, each on its alignment and inside the image; the code "
     "executable and not writable; no section both writable and executable",
     gauge, nullptr, check_sections},
    {"file.windows_9x",
     "a header the loaders of the host's day (Windows 95, 98 and NT 4) accept: subsystem and operating system "
     "versions at most 4.x, no delay-load import table and no CLR header",
     pe,
     "a native twin is loaded by this system's own loader; the header rules of the host's loaders are asked of "
     "the PE module",
     check_windows_9x},
    {"file.records_writable",
     "the records the host writes into (ImportTable, the gauge header, every element) in writable data that is "
     "not executable",
     records, nullptr, check_records_writable},
    {"file.resources_section",
     "the resources in a section of their own, readable, neither writable nor executable, holding nothing but the "
     "resource directory and its data",
     pe,
     "a native twin carries its resources in an unloaded ELF section (.gauge_resources); the resource "
     "section is asked of the PE module",
     check_resource_section},
    {"file.relocations",
     "base relocations for every absolute address of the module in its reachable code and its records, so that it "
     "runs at any base",
     pe_code,
     "a native twin addresses its code relative to the instruction pointer and its records through "
     "RELATIVE relocations, which its loader applies at any base",
     check_relocations},
    {"file.checksum", "the checksum in the header equal to the checksum of the file's bytes", pe,
     "an ELF file carries no checksum", check_checksum},
    {"file.imports", nullptr, pe,
     "a native twin links the system's C library; the host's import rule is asked of the PE module", check_imports},
    {"file.tls", "no thread-local storage: no TLS directory and no .tls section", pe,
     "the thread-storage rule is asked of the PE module, which the host loads", check_tls},
    {"file.entry",
     "an entry routine, or none, that calls nothing, writes no memory but its own stack, has no loop (no C "
     "runtime start-up) and returns 1, popping its three arguments",
     pe | needs_code, "a shared object has no entry routine of the Windows kind", check_entry},
    {"records.tree",
     "records that decode from Linkage to a valid element tree: known kinds, lists ended, bitmaps present, dial "
     "tables ascending and of their stated count, no cycles",
     gauge, nullptr, check_tree},
    {"records.mouse_list", "the mouse list the install routine hands over ended by a record of kind 0",
     records | needs_relocations, nullptr, check_mouse_list},
    {"records.code_addresses",
     "every routine and callback address inside the module's code, not in the tables that share its section", records,
     nullptr, check_code_addresses},
    {"resources.bitmaps",
     "every bitmap an element names present, and every bitmap an 8-bit, 256-colour, uncompressed, bottom-up "
     "device-independent bitmap without a file header, whose palette (reserved bytes 0) and rows are all there",
     gauge, nullptr, check_bitmaps},
    {"resources.language", "every resource under one language, as a resource compiler writes a module's resources",
     gauge, nullptr, check_language},
    {"resources.points",
     "every point of the records inside the bitmap it is measured in: pivots, dial points, readout boxes, a sprite's "
     "place and turning point and the icons in the background, each needle's pivot pixel in its needle",
     records, nullptr, check_points},
    {"resources.version",
     "a version record (type 16, id 1) that parses, with signature 0xFEEF04BD, structure version 1.0, flags within "
     "their mask, and a known operating system and file type",
     gauge, nullptr, check_version},
    {"code.walk",
     "every instruction reachable from the entry, the routines and the callbacks decoded and followed, each "
     "indirect call or jump resolved (a services slot, an import, a jump table)",
     pe | needs_records, twin_code, check_walk},
    {"code.pentium",
     "only instructions of the original Pentium (8086 to 486 integer, the Pentium's own, x87): no cmov, fcmov, "
     "fcomi, fucomi, MMX or SSE",
     pe_code, twin_code, check_pentium},
    {"code.quiet_compares",
     "quiet floating-point comparisons only (fucom and its kin), none that traps on a NaN (fcom, ficom, ftst, "
     "fcomi), in every callback and routine",
     pe_code, twin_code, check_quiet_compares},
    {"code.services",
     "each of the seven routines calling the services the frame's calls (query list_query; install list_install, "
     "then mouse_install and mouse_register or named_var_register; initialize list_initialize; update list_update; "
     "generate list_generate; draw list_draw; kill list_kill, with mouse_unregister before it or "
     "named_var_unregister after it), and no code calling a services slot no gauge may call",
     pe_code,
     "a native twin's code is not walked; the services its routines call are checked as they run "
     "(contract.lifecycle)",
     check_services},
};

// The checks of a re-skin against the module it was made from, run after those above when
// check is given --against.
const StaticCheck against_checks[] = {
    {"against.sections",
     "every section but the resources the original's byte for byte, and the headers too but for the sizes and "
     "checksum a resource edit changes (the base relocations may move, unchanged, when the resources grow)",
     0, nullptr, check_against_sections},
    {"against.resources",
     "each bitmap the elements name of the original's size and format; what else changed among the resources, told", 0,
     nullptr, check_against_resources},
    {"against.language", "the resources under the original's language", 0, nullptr, check_against_language},
    {"against.version", "the original's version record, or what changed in it told", 0, nullptr, check_against_version},
};

std::string expected_imports(const CheckOptions& options) {
  return options.allowed_imports.empty()
             ? std::string("no imports at all (nothing of a C runtime)")
             : "imports of " + join_words(options.allowed_imports) + " alone (nothing of a C runtime)";
}

std::string expected_of(const StaticCheck& check, const CheckOptions& options) {
  return check.expected ? check.expected : expected_imports(options);
}

// Builds the one shape in which both tables report, whether a check ran or was skipped. The
// initialisers follow the member order of CheckResult. For file.checksum the dot is at index 4, so
// the group is the first four characters, file.
CheckResult result(const StaticCheck& check, const CheckOptions& options, Outcome outcome, std::string found) {
  const std::string name = check.name;
  return {name, name.substr(0, name.find('.')), outcome, expected_of(check, options), std::move(found)};
}

// Whether the file is in a format the checks can read further: the host's (an i386 PE file) or
// a native twin's (an x86-64 ELF object).
bool readable_format(const ModuleFile& file) {
  // A format other than pe32 is held to the x86-64 number, so a PE file for another machine and an
  // ELF file for another machine are both refused.
  return file.format == ModuleFile::Format::pe32 ? file.machine == machine_i386 : file.machine == machine_x86_64;
}

// Why the file is no gauge module, or empty when it exports both records.
std::string no_gauge_module(const ModuleFile& file) {
  const bool linkage = find_export(file, "Linkage") != nullptr;
  const bool import_table = find_export(file, "ImportTable") != nullptr;
  // The empty string is the success value callers test for. With Linkage exported and ImportTable
  // absent, the last line gives "it exports no ImportTable".
  if (linkage && import_table) return {};
  if (!linkage && !import_table) return "it exports neither Linkage nor ImportTable";
  return std::string("it exports no ") + (linkage ? "ImportTable" : "Linkage");
}

// The first presupposition of `needs` that does not hold, as the reason a check is skipped, with
// the check that fails for it; nothing when all hold.
std::optional<std::string> unmet(const CheckContext& c, unsigned needs) {
  // This test stands first because check_module does not try to decode a file without the exports.
  // c.gauge is null then too, and testing it first would blame records.tree for a fault of
  // file.exports.
  if (needs & needs_gauge_module)
    if (const std::string why = no_gauge_module(c.file); !why.empty())
      return "the file is no gauge module: " + why + " (file.exports)";
  if ((needs & needs_records) && !c.gauge) return "the records do not decode (records.tree)";
  if ((needs & needs_relocations) && c.pe && !c.file.has_base_relocations)
    return std::string(
        "the file has no base relocations, by which the addresses in its code are told "
        "(file.relocations)");
  // A missing walk is put down to code.walk when the records decoded and to records.tree when they
  // did not, so the reason names the check to look at first.
  if ((needs & needs_code) && c.pe && !c.walk)
    return "the image cannot be laid out to follow its code (" + std::string(c.gauge ? "code.walk" : "records.tree") +
           ")";
  return std::nullopt;
}

// Yields one result for each table entry, in table order, run or not. The guards go from the
// broadest reason to the narrowest, and the first that applies gives the text.
std::vector<CheckResult> run_static_checks(const CheckContext& c) {
  std::vector<CheckResult> results;
  const bool format = readable_format(c.file);
  for (const StaticCheck& check : all_static_checks) {
    if (!format && check.run != check_format) {
      results.push_back(result(check, c.options, Outcome::skipped,
                               "the file is in neither the host's format nor a native twin's (file.format)"));
      continue;
    }
    // Comes before unmet so that a twin hears why the check does not apply to it: with undecodable
    // records it still gets the twin reason for code.pentium, not records.tree.
    if (!c.pe && (check.needs & needs_pe)) {
      results.push_back(result(check, c.options, Outcome::skipped, check.twin));
      continue;
    }
    if (const auto why = unmet(c, check.needs)) {
      results.push_back(result(check, c.options, Outcome::skipped, *why));
      continue;
    }
    Finding f = check.run(c);
    results.push_back(result(check, c.options, f.outcome, std::move(f.found)));
  }
  // These run without unmet, so they must cope with missing records themselves;
  // check_against_resources, for one, falls back on the original's records.
  if (c.options.against)
    for (const StaticCheck& check : against_checks) {
      if (!format) {
        results.push_back(result(check, c.options, Outcome::skipped,
                                 "the file is in neither the host's format nor a native twin's (file.format)"));
        continue;
      }
      Finding f = check.run(c);
      results.push_back(result(check, c.options, f.outcome, std::move(f.found)));
    }
  return results;
}

// Gives a pointer into the caller's vector, or null for an absent name, so the vector must not
// grow while the pointer is in use.
const CheckResult* find(const std::vector<CheckResult>& results, const std::string& name) {
  for (const CheckResult& r : results)
    if (r.name == name) return &r;
  return nullptr;
}

// A contract check that fails for a fault a check of the file has told already is skipped,
// naming it: the entry's faults (file.entry, also where the entry alone pops the wrong
// arguments), and traps that are all at the signalling
// comparisons the code walk found (code.quiet_compares). Traps are told by contract.exceptions
// alone; the flags they leave are the status word's only when nothing trapped.
void settle_contract(std::vector<ContractResult>& contract, const std::vector<CheckResult>& static_results,
                     const CheckContext& c) {
  const CheckResult* entry = find(static_results, "file.entry");
  const CheckResult* compares = find(static_results, "code.quiet_compares");
  // binary_search below needs these offsets in ascending order. For a twin the list is empty, so
  // none of its traps can be matched and its contract.exceptions failure stands.
  const std::vector<uint32_t> signalling = c.pe ? signalling_compare_offsets(c) : std::vector<uint32_t>{};
  for (ContractResult& r : contract) {
    // Other outcomes stay as they are, so this loop can turn a failure into a skip but never the
    // reverse.
    if (r.result.outcome != Outcome::failed) continue;
    // A file.entry that was skipped or warned does not count, because the skip texts below say
    // that file.entry tells the fault.
    const bool entry_failed = entry && entry->outcome == Outcome::failed;
    if (r.result.name == "contract.entry" && entry_failed) {
      r.result.outcome = Outcome::skipped;
      r.result.found = "the entry's fault is told by file.entry";
    } else if (r.result.name == "contract.arguments" && entry_failed && c.pe && !r.at.empty() &&
               std::all_of(r.at.begin(), r.at.end(), [&](uint32_t at) { return at == c.file.entry_point_rva; })) {
      // The condition asks for addresses first because all_of is true of an empty list, and a
      // failure that recorded none would otherwise be excused. One address other than the entry
      // point keeps the failure.
      r.result.outcome = Outcome::skipped;
      r.result.found = "only the entry leaves its arguments, which file.entry tells";
    } else if (r.result.name == "contract.exceptions" && compares && compares->outcome == Outcome::failed &&
               !r.at.empty() && std::all_of(r.at.begin(), r.at.end(), [&](uint32_t at) {
                 return std::binary_search(signalling.begin(), signalling.end(), at);
               })) {
      // With traps at two places of which one is in the signalling list, all_of is false and the
      // failure stands, since code.quiet_compares does not account for the other trap.
      r.result.outcome = Outcome::skipped;
      r.result.found = "every trap is at a signalling comparison that code.quiet_compares reports";
    }
  }
}

}  // namespace

// Relies on roots and walk->roots being parallel: the walk of roots[i] is at index i. The loop
// stops at the shorter of the two, and null means no walk was made or the address is no walked
// root.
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
    case Outcome::warned: return "warn";
    case Outcome::failed: return "FAIL";
    case Outcome::skipped: return "skipped";
  }
  return "?";
}

ModuleReport check_module(const std::string& path, const CheckOptions& options) {
  ModuleReport report;
  report.module = path;
  // Declared outside the try block because the file reference below points into it and
  // run_contract needs the opened module at the end.
  std::unique_ptr<OpenedModule> opened;
  try {
    opened = std::make_unique<OpenedModule>(path);
  } catch (const BenchError& e) {
    // Nothing else can be looked at: the one failure says why, the rest are skipped.
    for (const StaticCheck& check : all_static_checks)
      report.checks.push_back(check.run == check_format
                                  ? result(check, options, Outcome::failed, e.what())
                                  : result(check, options, Outcome::skipped, "the file could not be read as a module"));
    if (options.against)
      for (const StaticCheck& check : against_checks)
        report.checks.push_back(result(check, options, Outcome::skipped, "the file could not be read as a module"));
    for (const ContractResult& r : contract_checks_not_run("the file could not be read as a module"))
      report.checks.push_back(r.result);
    return report;
  }
  const ModuleFile& file = opened->file();
  CheckContext context(file, options);
  report.format = context.pe ? "PE32 i386" : "ELF64 x86-64";
  // Decoding is tried only with both exports present; otherwise the missing export is the fault to
  // tell, and a decode error would tell it a second time.
  if (readable_format(file) && no_gauge_module(file).empty()) {
    try {
      context.gauge = std::make_unique<DecodedGauge>(decode_gauge(file));
      report.gauge_name = context.gauge->gauge_name();
    } catch (const BenchError& e) {
      // The error is kept in the context and the run goes on: the null gauge makes unmet skip the
      // checks that need records.
      context.decode_error = e.what();
    }
    // Follows the decode so that context.gauge is already set, when there is one, by the time the
    // code is walked. A twin is not walked.
    if (context.pe) walk_module_code(context);
  }
  report.checks = run_static_checks(context);

  std::vector<ContractResult> contract;
  // Gives the same reasons as the file checks do, with the format tested first, since unmet does
  // not look at it.
  const std::optional<std::string> unrunnable = !readable_format(file)
                                                    ? std::optional<std::string>(
                                                          "the file is in neither the host's format nor a native "
                                                          "twin's (file.format)")
                                                    : unmet(context, needs_gauge_module | needs_records);
  // An empty string means no forbidden call is known; without a walk, as for a twin, there is no
  // code to search.
  const std::string forbidden = context.walk ? forbidden_service_call(context) : std::string();
  // The first reason that applies is the one told: the option, then a module that cannot be run,
  // then a forbidden call found in its code. run_contract is reached only when all three are
  // absent.
  if (!options.contract)
    contract = contract_checks_not_run("--no-contract was given");
  else if (unrunnable)
    contract = contract_checks_not_run(*unrunnable);
  else if (!forbidden.empty())
    contract = contract_checks_not_run(forbidden +
                                       " (code.services): running it would call whatever a host keeps "
                                       "there");
  else
    contract = run_contract(*opened);
  // Must stand before the loop below: it keeps pointers into report.checks, which push_back may
  // invalidate, and it edits results that the loop moves away.
  settle_contract(contract, report.checks, context);
  for (ContractResult& r : contract) report.checks.push_back(std::move(r.result));
  return report;
}

}  // namespace bench::check
