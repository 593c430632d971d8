// gauge-bench check: the drop-in contract of a module file, one line per check, or one JSON
// document with --json. Exits 0 when every check passes, 1 when one fails.
#include <nlohmann/json.hpp>

#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

#include "bench/check/module_check.h"
#include "bench/cli/checksum_in_place.h"
#include "bench/cli/command_line.h"
#include "bench/cli/commands.h"
#include "bench/file/module_file.h"
#include "bench/sys/printable_text.h"

namespace bench::cli {

namespace {

using check::CheckResult;
using check::Outcome;
using nlohmann::json;

// The command-line options are bound by reference to these fields, which parsing fills and
// run_check reads afterwards, so one object has to stay alive at one address from registration
// until the command has run.
struct CheckCommandOptions {
  std::string module;
  bool as_json = false;
  bool no_contract = false;
  bool fix_checksum = false;
  // Holds the arguments as typed, the word none included. Empty means the option was not given,
  // and run_check then keeps the default list of CheckOptions.
  std::vector<std::string> allowed_imports;
  std::optional<std::string> against;
};

// The format and the gauge name are written as null when the report has none, so the keys are
// present either way and a reader need not treat an empty string as a special case.
json document(const check::ModuleReport& report) {
  json doc;
  doc["module"] = report.module;
  doc["format"] = report.format.empty() ? json(nullptr) : json(report.format);
  doc["gauge"] = report.gauge_name.empty() ? json(nullptr) : json(printable_text(report.gauge_name));
  doc["passed"] = report.passed();
  doc["summary"] = {{"checks", report.checks.size()},
                    {"ok", report.count(Outcome::ok)},
                    {"warned", report.count(Outcome::warned)},
                    {"failed", report.count(Outcome::failed)},
                    {"skipped", report.count(Outcome::skipped)}};
  // Set before the loop so that a report with no checks gives an empty array; otherwise the key
  // would be missing.
  doc["checks"] = json::array();
  // A failed check is spelled "fail" here whatever outcome_name returns for it. The expected and
  // found texts go in as they are, unlike in print_text: bytes that are not UTF-8 are dealt with
  // by the dump in run_check.
  for (const CheckResult& c : report.checks)
    doc["checks"].push_back({{"name", c.name},
                             {"group", c.group},
                             {"result", c.outcome == Outcome::failed ? "fail" : check::outcome_name(c.outcome)},
                             {"expected", c.expected},
                             {"found", c.found}});
  return doc;
}

void print_text(std::ostream& out, const check::ModuleReport& report) {
  // The longest name sets the column. With names of 9 and 14 characters the width is 14, and they
  // are padded by 7 and 2 spaces, so the details start at the same place on each line.
  size_t width = 0;
  for (const CheckResult& c : report.checks) width = std::max(width, c.name.size());
  out << report.module;
  // The opening and the closing bracket hang on the same test, which keeps them paired; the gauge
  // name between them has a test of its own.
  if (!report.format.empty()) out << " (" << report.format;
  if (!report.gauge_name.empty()) out << ", gauge \"" << printable_text(report.gauge_name) << "\"";
  if (!report.format.empty()) out << ")";
  out << "\n";
  for (const CheckResult& c : report.checks) {
    // The outcome is padded to eight columns, so a two-letter one gets six spaces. An outcome name
    // must not be longer than eight characters: the subtraction is unsigned and would wrap to a
    // huge length.
    const std::string result = check::outcome_name(c.outcome);
    out << "  " << result << std::string(8 - result.size(), ' ') << c.name
        << std::string(width + 2 - c.name.size(), ' ');
    // The found text of a skipped check holds the reason it was skipped. A warning is laid out
    // like a failure, and the outcome word tells them apart.
    switch (c.outcome) {
      case Outcome::ok: out << printable_text(c.found); break;
      case Outcome::warned:
      case Outcome::failed:
        out << "expected " << printable_text(c.expected) << "; found " << printable_text(c.found);
        break;
      case Outcome::skipped: out << "skipped: " << printable_text(c.found); break;
    }
    out << "\n";
  }
  out << report.module << ": " << report.checks.size() << " checks, " << report.count(Outcome::ok) << " ok, "
      << report.count(Outcome::warned) << " warned, " << report.count(Outcome::failed) << " failed, "
      << report.count(Outcome::skipped) << " skipped\n";
}

// --fix-checksum's outcome in the JSON document.
json fix_document(const ChecksumFix& fix) {
  // A refusal does not come through here: fix_checksum writes that document itself and throws.
  return {{"result", fix.written ? "written" : "true already"},
          {"stored", check::hex32(fix.stored)},
          {"computed", check::hex32(fix.computed)}};
}

// Runs --fix-checksum, saying what it did on standard error. With --json, a refusal is a document
// of its own on standard output (no check runs after it) before the error goes on as usual.
ChecksumFix fix_checksum(const std::string& module, bool as_json) {
  // Declared outside the try block because the messages after it still need the result.
  ChecksumFix fix;
  try {
    fix = fix_checksum_in_place(module);
  } catch (const BenchError& e) {
    // Without --json nothing is printed here and the exception alone carries the reason. The flush
    // puts the document out before the caller handles the error.
    if (as_json)
      std::cout << json{{"module", module},
                        {"passed", false},
                        {"fix_checksum", {{"result", "refused"}, {"reason", printable_text(e.what())}}}}
                       .dump(2, ' ', false, json::error_handler_t::replace)
                << "\n"
                << std::flush;
    // A bare throw passes on the same exception with its own type, even if that type is derived
    // from BenchError.
    throw;
  }
  // Both notices go to standard error so that standard output holds nothing but the report, which
  // with --json must parse as a single document.
  if (fix.written)
    std::cerr << "gauge-bench check: wrote the checksum " << check::hex32(fix.computed) << " into "
              << printable_text(module) << " (it held " << check::hex32(fix.stored) << ")\n";
  else
    std::cerr << "gauge-bench check: the checksum of " << printable_text(module) << " is true already ("
              << check::hex32(fix.computed) << "); the file is left as it was\n";
  return fix;
}

// The order matters: the import list is validated and the --against file read before
// --fix-checksum touches the module, so a mistake in those options leaves the file unchanged.
int run_check(const CheckCommandOptions& o) {
  check::CheckOptions options;
  options.contract = !o.no_contract;
  // Imports given on the command line replace the default list and do not add to it. A lone none
  // therefore leaves an empty list, while none together with A!B leaves just A!B.
  if (!o.allowed_imports.empty()) {
    options.allowed_imports.clear();
    for (const std::string& a : o.allowed_imports) {
      if (a == "none") continue;
      // Exactly one '!' with text on both sides is accepted: user32.dll!wsprintfA passes with bang
      // at 10, while "!f", "lib!", "lib" and "a!b!c" are usage errors. The npos test comes before
      // bang + 1, which would wrap to 0.
      const size_t bang = a.find('!');
      if (bang == 0 || bang == std::string::npos || bang + 1 == a.size() || a.find('!', bang + 1) != std::string::npos)
        throw UsageError("--allow-import: \"" + a + "\" is not LIBRARY!FUNCTION (or none)");
      options.allowed_imports.push_back(a);
    }
  }
  if (o.against) {
    try {
      options.against = std::make_shared<const ModuleFile>(read_module_file(*o.against));
    } catch (const BenchError& e) {
      // The prefix tells a failure to read the reference file from one about the module being
      // checked.
      throw BenchError(std::string("--against: ") + e.what());
    }
  }
  // Stays empty unless the fix was asked for, and the JSON document then has no fix_checksum key.
  std::optional<ChecksumFix> fixed;
  if (o.fix_checksum) fixed = fix_checksum(o.module, o.as_json);
  // Runs after the fix and is given the path, so the checks see the module with its new checksum.
  const check::ModuleReport report = check::check_module(o.module, options);
  // The report is built in memory and written in one go, so an exception while it is being put
  // together leaves no half report on standard output.
  std::ostringstream out;
  if (o.as_json) {
    json doc = document(report);
    if (fixed) doc["fix_checksum"] = fix_document(*fixed);
    // With the replace handler, bytes that are not valid UTF-8 become the replacement character;
    // the default handler would throw and the report would be lost.
    out << doc.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
  } else {
    print_text(out, report);
  }
  std::cout << out.str() << std::flush;
  return report.passed() ? 0 : 1;
}

}  // namespace

// Registers the command with its help and options, and returns the action that runs it. Nothing is
// checked here, because the option fields are not filled until the command line is parsed.
CommandAction add_check_command(CLI::App& bench) {
  Command* command = add_command(bench, "check", "the drop-in checks of a module file, the ones our own tests run");
  command->footer(
      "Checks that a module is safe to drop into the host, one line per check (ok, FAIL with what was\n"
      "expected and what was found, warn for what a module may do on purpose though ours do not, or\n"
      "skipped with the reason), then a summary line. One fault is one failure: a check that presupposes\n"
      "what another found wanting is skipped naming it (a file that is no gauge module fails file.exports).\n"
      "  file       PE32 i386 DLL; exports; sections; a header the Windows 9x loaders take (versions at\n"
      "             most 4.x, no delay-load imports or CLR header); records in writable data; resources in\n"
      "             a section of their own; base relocations for every absolute address; the PE checksum;\n"
      "             imports; no thread storage; an entry that calls nothing, writes no memory, has no loop\n"
      "  records    the element tree decoded from the file, the mouse list, every routine address in code\n"
      "  resources  every bitmap in the module's format, one language, every point of the records inside\n"
      "             the bitmap it is measured in, the version record\n"
      "  code       every instruction reachable from the entry, the routines and the callbacks (followed\n"
      "             by an x86 decoder) of the original Pentium, no signalling compare, each routine calling\n"
      "             the services the frame's calls (another is a warning; a slot no gauge may call fails)\n"
      "  contract   every routine and callback called through an assembly thunk as the host calls it, with\n"
      "             NaN, infinities, extremes, denormals and boundaries in four rounding modes and two\n"
      "             precisions, the FPU's exceptions unmasked together and each alone: the entry returning\n"
      "             1 for every reason, arguments popped, registers kept, the FPU's stack, control and\n"
      "             status words, no trap, the direction flag, the services table rebound between calls,\n"
      "             text buffers guarded, no write but what each may make (a value callback its value,\n"
      "             gauge_update bit 30 of image flags), the whole lifecycle\n"
      "  against    with --against ORIGINAL, what a re-skin changed: every section but the resources the\n"
      "             original's, each bitmap the elements name of its size and format (the points that\n"
      "             now fall outside a resized one named), the original's language, the version record\n"
      "A native twin (.so) gets the checks that apply to it; the others say why they are skipped.\n"
      "Exits 0 when no check fails (a warning does not), 1 when one does. --fix-checksum changes the file\n"
      "in place: its four checksum bytes, and nothing else (a read-only file, or one that changes\n"
      "meanwhile, is refused).\n"
      "\n" +
      std::string(runs_module_code));
  // Shared ownership keeps the fields alive after this function returns. The parser holds plain
  // references to them and the returned closure holds the owner, so the closure must be kept until
  // parsing is over.
  auto o = std::make_shared<CheckCommandOptions>();
  add_module_argument(*command, o->module, "the gauge module to check");
  command->add_flag("--json", o->as_json,
                    "one JSON document with every check's name, group, result, expected and found");
  // Refusing extra arguments makes each --allow-import take one value. An option bound to a vector
  // would otherwise go on to take the words after it, such as the module's path.
  command
      ->add_option("--allow-import", o->allowed_imports,
                   "an import the module may have (default: user32.dll!wsprintfA); repeatable, none for no imports")
      ->type_name("LIBRARY!FUNCTION")
      ->allow_extra_args(false);
  command->add_flag("--no-contract", o->no_contract, "do not run the module's code: skip the contract group");
  // Bound to an optional, so an option that was not given stays distinct from one that was.
  command->add_option("--against", o->against, "the module a re-skin was made from: tell what it changed")
      ->type_name("ORIGINAL");
  command->add_flag("--fix-checksum", o->fix_checksum,
                    "first write the true PE checksum into the file, which a resource editor leaves stale");
  return [o] { return run_check(*o); };
}

}  // namespace bench::cli
