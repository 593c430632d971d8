/*
 * Loads a gauge module, drives it through whole lifecycles under many FPU settings and reports,
 * check by check, how its code kept the calling contract. run_contract_checks loads the module and
 * hands it to ContractRun, which gathers the callees, calls them one at a time and passes what
 * each call left behind to judge_writes and examine. The breaches of one call collect in a
 * CallBreaches, Log sums them per callee, and Log::write sends the report lines at the end.
 * find_records must run before the callees are gathered or memory is watched, as both rest on the
 * gauge it finds.
 */
#include "bench/runner/contract_run.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "panel/gauge_header.h"
#include "panel/mouse_rect.h"
#include "panel/string_element.h"

#include "bench/file/element_kinds.h"
#include "bench/file/element_tree.h"
#include "bench/host/guarded_buffer.h"
#include "bench/host/loaded_module.h"
#include "bench/host/running_code.h"
#include "bench/runner/contract_call.h"
#include "bench/runner/contract_checks.h"
#include "bench/runner/contract_protocol.h"
#include "bench/runner/contract_services.h"
#include "bench/runner/contract_writes.h"
#include "bench/runner/fault_report.h"
#include "bench/runner/host_channel.h"
#include "bench/runner/host_protocol.h"
#include "bench/sys/bench_error.h"
#include "bench/sys/file_name.h"

namespace bench::contract {

namespace {

// digits is the least width, filled with zeros, and a longer value is printed whole: 0x1A40 with
// digits 1 gives "0x1A40", with 8 "0x00001A40".
std::string hex(uint64_t value, int digits = 8) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

// Seventeen significant digits tell any two doubles apart, so a boundary value and its nextafter
// neighbours print differently.
std::string number(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// The check a crash or hang from now on fails, as last told to the bench.
std::string running_now;
// Writes a line only when the check changes, as it is called around every entry call. The line
// goes out before the module's code runs, so that a crash that ends the process can still be put
// down to the right check.
void now_running(const char* check) {
  if (running_now == check) return;
  running_now = check;
  host_channel::write_all(running_line(check));
}

// The FPU settings a host may run with. Every exception is masked in Windows' own control word;
// the strict ones unmask invalid, zero-divide, overflow and underflow, each alone and all four
// together. Precision stays masked in all, as almost every result of arithmetic is inexact,
// conversions to whole numbers included; denormal-operand is unmasked in one setting of its
// own, where loading a denormal argument traps in any x87 code, which is told apart.
constexpr uint16_t strict_masks = fpu::invalid | fpu::zero_divide | fpu::overflow | fpu::underflow;

struct Setting {
  FpuSetting fpu;
  uint16_t unmasked = 0;  // the exceptions it unmasks
  bool strict() const { return (unmasked & strict_masks) != 0; }
  // Equality, not a bit test: it holds only when denormal-operand is the one exception unmasked,
  // the case trap() treats as a note.
  bool denormal_alone() const { return unmasked == fpu::denormal; }
};

// Gives 43 settings: 2 mask choices by 4 rounding modes by 2 precisions by 2 flag choices make 32,
// then 2 in single precision, 4 with three exceptions unmasked and 5 with one unmasked alone.
// ContractRun goes through one whole lifecycle for each.
std::vector<Setting> settings() {
  std::vector<Setting> out;
  for (const bool strict : {false, true})
    for (const uint16_t rounding : {uint16_t{0}, fpu::round_down, fpu::round_up, fpu::chop})
      for (const uint16_t precision : {fpu::precision_53, fpu::precision_64}) {
        // The rounding and precision fields are cleared first, so that the loop's values can
        // simply be put in with an or.
        uint16_t cw = static_cast<uint16_t>((fpu::windows_default & ~(fpu::rounding_bits | fpu::precision_bits)) |
                                            rounding | precision);
        if (strict) cw = static_cast<uint16_t>(cw & ~strict_masks);
        // Flags a host may have left set, which the callee must keep: only masked ones, as a
        // set flag whose exception is unmasked is a fault waiting for the next FPU instruction.
        const uint16_t left_set = strict ? fpu::precision : fpu::precision | fpu::underflow;
        const uint16_t unmasked = strict ? strict_masks : 0;
        out.push_back({{cw, 0}, unmasked});
        out.push_back({{cw, left_set}, unmasked});
      }
  // Single precision, which some hosts of the day ran with for speed; and invalid, zero-divide
  // and overflow unmasked with underflow masked, so that a host's underflow flag can be left set
  // and must be kept.
  const auto single = static_cast<uint16_t>(fpu::windows_default & ~fpu::precision_bits);
  constexpr uint16_t three_masks = fpu::invalid | fpu::zero_divide | fpu::overflow;
  const auto three = static_cast<uint16_t>(fpu::windows_default & ~three_masks);
  out.push_back({{single, 0}, 0});
  out.push_back({{single, fpu::precision | fpu::underflow}, 0});
  // Chop and 64-bit precision are the x87 values with both bits of their field set, so an or is
  // enough here without clearing the fields first.
  for (const uint16_t cw : {three, static_cast<uint16_t>(three | fpu::chop | fpu::precision_64)}) {
    out.push_back({{cw, 0}, three_masks});
    out.push_back({{cw, fpu::precision | fpu::underflow}, three_masks});
  }
  // Each exception unmasked alone, so that a trap is told by the one a host may unmask.
  for (const uint16_t alone : {fpu::invalid, fpu::zero_divide, fpu::overflow, fpu::underflow, fpu::denormal})
    out.push_back({{static_cast<uint16_t>(fpu::windows_default & ~alone), 0}, alone});
  return out;
}

// The values a host may hand a callback: NaNs, infinities, the double's extremes, denormals (the
// smallest, one of middling size and the largest, of either sign: storing one again from the x87
// stack raises the underflow exception), the 32-bit boundaries, and every shipped gauge's
// boundary values with their neighbours, with a few ordinary readings among them. The NaNs are
// quiet: loading a signalling NaN into the x87 raises invalid-operation before any code of the
// callee can test it, so no callback could keep it from a host that unmasks invalid.
std::vector<double> edge_values() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // DBL_MIN is the smallest normal double, so its neighbour towards zero is the largest denormal.
  const double largest_denormal = std::nextafter(DBL_MIN, 0.0);
  std::vector<double> values = {nan,
                                -nan,
                                INFINITY,
                                -INFINITY,
                                DBL_MAX,
                                -DBL_MAX,
                                DBL_MIN,
                                -DBL_MIN,
                                DBL_TRUE_MIN,
                                -DBL_TRUE_MIN,
                                DBL_MIN / 3,
                                -DBL_MIN / 3,
                                largest_denormal,
                                -largest_denormal,
                                0.0,
                                -0.0,
                                2147483648.0,
                                -2147483649.0,
                                4294967296.0,
                                1e300,
                                -1e300,
                                87.9,
                                -12.3,
                                2500.0,
                                1.0e6};
  for (const double boundary : {10000.0, 43.0, -43.0, 360.0, 720.0, -360.0, 16384.0, 9999.0, -999.0, -1000.0, 99999.0,
                                100000.0, -9999.0, -10000.0}) {
    values.push_back(boundary);
    // The neighbours are one representable step away: around 360 they are about 359.99999999999994
    // and 360.00000000000006. With the 25 values above, the 14 boundaries and their neighbours
    // make 67 values.
    values.push_back(std::nextafter(boundary, INFINITY));
    values.push_back(std::nextafter(boundary, -INFINITY));
  }
  return values;
}

// Either zero classifies as FP_ZERO, so a zero argument does not count as a denormal.
bool is_denormal(double value) { return std::fpclassify(value) == FP_SUBNORMAL; }

// "invalid and underflow": exception bits in words.
std::string exception_names(uint16_t bits) {
  const struct {
    uint16_t bit;
    const char* name;
  } names[] = {{fpu::invalid, "invalid-operation"}, {fpu::denormal, "denormal-operand"},
               {fpu::zero_divide, "zero-divide"},   {fpu::overflow, "overflow"},
               {fpu::underflow, "underflow"},       {fpu::precision, "precision"}};
  std::string text;
  for (const auto& n : names)
    if (bits & n.bit) text += std::string(text.empty() ? "" : " and ") + n.name;
  return text;
}

// One piece of module code the run can call, with what it needs for the call. words serves
// routines and the entry, variable only a value callback and element only a string callback; the
// constructor calls in find_callees rely on this field order.
struct Callee {
  enum class Kind { routine, entry, value_callback, string_callback };
  std::string name;
  Kind kind = Kind::routine;
  const void* address = nullptr;
  std::vector<uint32_t> words;  // a routine's arguments
  TokenVar* variable = nullptr;
  StringElement* element = nullptr;
  // What a __stdcall callee has to remove from the stack: a value callback takes one 32-bit
  // pointer, a string callback one double, and a routine its words, so the entry with three gives
  // 12. examine compares it with the bytes really popped.
  uint32_t argument_bytes() const {
    if (kind == Kind::value_callback) return 4;
    if (kind == Kind::string_callback) return 8;
    return static_cast<uint32_t>(4 * words.size());
  }
  bool callback() const { return kind == Kind::value_callback || kind == Kind::string_callback; }
};

// What one call broke, by check: the first breach of each, so that a call counts once for a
// check however many ways it broke it; and the module offset of the instruction to blame, where
// one is known.
struct Breach {
  std::string what;
  std::optional<uint32_t> at;
};
using CallBreaches = std::map<std::string, Breach>;
// An entry that is already there stays as it is, so where one call breaks a check in several ways,
// the order of the tell calls decides which breach is reported.
void tell(CallBreaches& breaches, const char* check, std::string what, std::optional<uint32_t> at = std::nullopt) {
  breaches.try_emplace(check, Breach{std::move(what), at});
}

// The first few of a list, then how many more.
std::string first_of(const std::vector<std::string>& items, size_t told = 3) {
  std::string text;
  for (size_t i = 0; i < items.size() && i < told; ++i) text += (i ? "; " : "") + items[i];
  // Five items with told at 3 give the first three, then "and 2 more".
  if (items.size() > told) text += "; and " + std::to_string(items.size() - told) + " more";
  return text;
}

// The outcome of every check over many calls, told per routine or callback: how many calls
// broke it, and how the first did.
class Log {
 public:
  // Calls are counted here and failures in record, so each call must be counted as well as
  // recorded; otherwise the report would speak of 1 of 0 calls.
  void count(const char* check, const std::string& callee) { ++entry(check, callee).calls; }
  void record(const std::string& callee, const std::string& context, const CallBreaches& breaches) {
    for (const auto& [check, breach] : breaches) {
      Entry& e = entry(check.c_str(), callee);
      // Only the first failing call is described, while the blamed offsets of all failing calls
      // are gathered.
      if (e.failed++ == 0) e.first = context + ": " + breach.what;
      if (breach.at) e.at.insert(*breach.at);
    }
  }
  void skip(const char* check, const std::string& why) { skipped_[check] = why; }
  void note(const char* check, const std::string& text) { notes_[check] = text; }

  // Sends one line per entry of the checks table and then the closing line. The first case that
  // fits decides each line: a skip hides whatever was counted, then come failures, then flags left
  // to traps, then a note, and last a plain count of calls. It must run after the last call, as
  // trapped() looks at the finished counts.
  void write() const {
    for (const ContractCheck& c : checks) {
      CheckLine line{c.name, Result::ok, "", {}};
      if (const auto s = skipped_.find(c.name); s != skipped_.end()) {
        line.result = Result::skip;
        line.found = s->second;
        host_channel::write_all(check_line(line));
        continue;
      }
      size_t calls = 0, callees = 0, failing = 0, left_to_traps = 0;
      std::vector<std::string> failures;
      std::set<uint32_t> at;
      if (const auto found = by_check_.find(c.name); found != by_check_.end()) {
        // Goes by the order in which the callees were first counted, as the map itself would give
        // them sorted by name.
        for (const std::string& callee : found->second.order) {
          const Entry& e = found->second.entries.at(callee);
          calls += e.calls;
          ++callees;
          if (!e.failed) continue;
          // The flags a trapping call leaves where its exception is masked are the trap's.
          if (std::string(c.name) == "contract.status_word" && trapped(callee)) {
            // Kept apart from the failures, so that the check ends as a skip and not as ok when
            // trapping callees are the only ones that broke it. If another callee failed too, only
            // that one is reported.
            ++left_to_traps;
            continue;
          }
          ++failing;
          // A set merges the callees' offsets without duplicates and in ascending order, as
          // CheckLine::at needs them.
          at.insert(e.at.begin(), e.at.end());
          failures.push_back(callee + ": " + std::to_string(e.failed) + " of " + std::to_string(e.calls) +
                             " calls, the first " + e.first);
        }
      }
      if (!failures.empty()) {
        line.result = Result::fail;
        line.found = first_of(failures);
        line.at.assign(at.begin(), at.end());
      } else if (left_to_traps) {
        line.result = Result::skip;
        line.found = "the flags it found are those of the traps contract.exceptions reports";
      } else if (const auto n = notes_.find(c.name); n != notes_.end()) {
        line.found = n->second;
      } else {
        line.found = std::to_string(calls) + " calls of " + std::to_string(callees) + " routines and callbacks";
      }
      host_channel::write_all(check_line(line));
    }
    host_channel::write_all(checked_line());
  }

 private:
  struct Entry {
    size_t calls = 0, failed = 0;
    std::string first;
    std::set<uint32_t> at;
  };
  struct Check {
    std::map<std::string, Entry> entries;
    std::vector<std::string> order;
  };
  // Finds or creates the tally for one check and callee. A callee joins the order list only when
  // its entry is new, so it stands there once however often it is called.
  Entry& entry(const char* check, const std::string& callee) {
    Check& c = by_check_[check];
    auto [at, added] = c.entries.try_emplace(callee);
    if (added) c.order.push_back(callee);
    return at->second;
  }
  // Whether contract.exceptions has a failure on record for this callee. Traps that were only
  // noted, on a denormal argument, are not recorded as failures and do not count.
  bool trapped(const std::string& callee) const {
    const auto traps = by_check_.find("contract.exceptions");
    if (traps == by_check_.end()) return false;
    const auto e = traps->second.entries.find(callee);
    return e != traps->second.entries.end() && e->second.failed > 0;
  }
  std::map<std::string, Check> by_check_;
  std::map<std::string, std::string> skipped_, notes_;
};

// Runs the whole contract over one loaded module. check_load is to come first if at all, since it
// looks at the memory as the loader left it; run then makes the calls and writes the report. The
// module is held by reference and must outlive this object.
class ContractRun {
 public:
  ContractRun(const std::string& name, LoadedModule& module)
      : name_(name), module_(module), services_(module), thunk_(calls_through_thunk()) {}

  // What the entry wrote at process attach, inside the loader: the module's writable data
  // against what its file says the loader leaves there. Only a PE module has an entry.
  void check_load(const std::string& file) {
    if (!thunk_ || !module_.entry_address()) return;
    find_records();
    // The regions are set up first, and expect then gives the bytes the file calls for as the
    // state to compare with, because the entry had already run before any snapshot could be taken.
    watch_module_and_host();
    std::vector<WatchedRegion> regions;
    for (const LoadedModule::Range& r : module_.writable_ranges())
      watch_.expect(r.begin, expected_at_load(file, module_.base_address(), r.begin, r.end));
    // The address stays null because nothing is called from here; the callee only gives the
    // judging and the log a name and a kind.
    const Callee at_load{"the entry (process attach, at load)", Callee::Kind::entry, nullptr, {}};
    log_.count("contract.entry", at_load.name);
    CallBreaches breaches;
    judge_writes(at_load, watch_.changes(records_), breaches, "contract.entry");
    log_.record(at_load.name, "as the loader called it", breaches);
  }

  // Gathers the callees, runs one lifecycle per setting, adds the notes and writes the report. It
  // is meant to run once for an object, as find_callees adds to the lists without emptying them.
  void run() {
    now_running("contract.faults");
    find_callees();
    // check_load may have set up the regions already, and they must not be added twice.
    if (!watching_) {
      find_records();
      watch_module_and_host();
    }
    // What the callee wrote so far is collected before the service does its own work, and the
    // return hook below takes a new snapshot. The host's writes during a service thus never count
    // as the callee's.
    services_.on_service_call = [this] {
      const std::vector<ChangedBytes> written = watch_.changes(records_);
      before_service_.insert(before_service_.end(), written.begin(), written.end());
    };
    services_.on_service_return = [this] { watch_.snapshot(); };
    const std::vector<Setting> all = settings();
    const std::vector<double> values = edge_values();
    for (const Setting& s : all) lifecycle(s, values);
    services_.on_service_call = nullptr;
    services_.on_service_return = nullptr;
    // The buffers go with this object while the module stays loaded until run_contract_checks
    // unloads it, so no element may keep a pointer into them.
    for (auto& [element, pair] : buffers_) element->text_buffer = nullptr;
    // Without the thunk the popped bytes, registers and x87 depth are not examined, so these
    // checks are told as skipped instead of passing unseen.
    if (!thunk_) {
      const char* convention =
          "a native twin is called with the x86-64 System V convention, which its compiler keeps; the assembly thunk "
          "checks the host's 32-bit __stdcall convention on the PE module";
      log_.skip("contract.entry", "a shared object has no entry routine of the Windows kind");
      log_.skip("contract.arguments", convention);
      log_.skip("contract.registers", convention);
      log_.skip("contract.fpu_stack", convention);
    }
    // The notes are worded for a check that passed and are set whatever the outcome was;
    // Log::write uses one only where the check was neither skipped nor broken.
    note_exceptions(all, values);
    if (thunk_)
      log_.note("contract.entry", std::to_string(entry_calls_) +
                                      " calls (process and thread attach and detach), each returning 1, and the "
                                      "process attach at load, none writing memory");
    log_.note("contract.lifecycle",
              std::to_string(all.size()) + " whole lifecycles, each withdrawing all it handed over");
    log_.note("contract.services_table", std::to_string(service_calls_) +
                                             " service calls, each through the table bound "
                                             "just before its routine was called (the tables alternating)");
    log_.note("contract.writes", std::to_string(watched_calls_) + " calls, with " + std::to_string(watched_bytes_) +
                                     " bytes of the module's writable data and the host's memory compared around "
                                     "each: only what each may write changed");
    if (strings_)
      log_.note("contract.text_buffer",
                std::to_string(string_calls_) + " calls of " + std::to_string(strings_) +
                    " string callbacks, each into a buffer of exactly text_length bytes before a "
                    "no-access page, the buffer moved between calls");
    else
      log_.note("contract.text_buffer", "the gauge has no string element");
    log_.write();
  }

 private:
  std::string name_;
  LoadedModule& module_;
  ContractServices services_;
  const bool thunk_;
  // Null until find_records has run, which is also how that method knows it has nothing left to
  // do.
  GaugeHeader* gauge_ = nullptr;
  StaticElement* root_ = nullptr;
  std::vector<ElementNode> elements_;
  // In the order of the calls; the callbacks run between the two lists of routines, after
  // gauge_draw and before gauge_kill.
  std::vector<Callee> routines_before_, routines_after_, callbacks_;
  // Two buffers for each string element, used in turn, so that a callback that kept the address
  // from the call before writes into the wrong one and is found out.
  struct Buffers {
    std::unique_ptr<GuardedBuffer> a, b;
    bool flip = false;
  };
  std::map<StringElement*, Buffers> buffers_;
  Log log_;
  RecordMap records_;
  WriteWatch watch_;
  bool watching_ = false;
  std::set<uintptr_t> image_flags_;  // the address of every element's image_flags
  // The changes seen at service calls within the current call; call_writes joins them with those
  // made after the last service returned.
  std::vector<ChangedBytes> before_service_;
  bool mouse_list_named_ = false;
  std::set<std::string> cells_named_;
  // Only their parity matters for the calls: binds_ picks one of two services tables for each
  // routine, and lifecycles_ picks 0 or 1 for the named cells.
  int binds_ = 0, lifecycles_ = 0;
  size_t strict_calls_ = 0, service_calls_ = 0, string_calls_ = 0, strings_ = 0, entry_calls_ = 0;
  size_t watched_calls_ = 0, watched_bytes_ = 0;
  size_t denormal_calls_ = 0, denormal_traps_ = 0;
  std::set<std::string> denormal_trapped_;

  // Looks up the linkage's first gauge and its element tree, and gives the parts of the module's
  // data names, so that a stray write can be told as a place in a record. The callee lists and the
  // image_flags test both build on it.
  void find_records() {
    if (gauge_) return;
    gauge_ = module_.linkage()->gauges[0];
    elements_ = walk_element_tree(module_, gauge_);
    root_ = *gauge_->root_var;
    const ModuleLinkage* linkage = module_.linkage();
    records_.add_record(linkage, "Linkage");
    // Starts at 1 so that the closing entry with id 0 is part of the record: two imports make 3
    // entries.
    size_t entries = 1;
    // contains is tested before the id is read, so a table without a closing entry ends the walk
    // at the module's edge.
    for (const ImportEntry* e = module_.import_table(); module_.contains(e, sizeof *e) && e->id != 0; ++e) ++entries;
    records_.add_records(module_.import_table(), entries, "ImportTable");
    records_.add_record(gauge_, "the gauge header");
    records_.add_bytes(gauge_->root_var, sizeof *gauge_->root_var, "the root-element variable");
    if (const auto text = module_.read_name(gauge_->gauge_name, 255))
      records_.add_bytes(gauge_->gauge_name, text->size() + 1, "the gauge name");
    for (const ElementNode& node : elements_) {
      const std::string element = "element \"" + node.path + "\"";
      // The element's kind picks the struct type it is recorded as, so that the fields particular
      // to that kind are covered too.
      with_kind_record(node.element->kind, [&]<class Record>(std::type_identity<Record>) {
        records_.add_record(reinterpret_cast<const Record*>(node.element), element);
      });
      // allowed and judge_writes look a change up by this address, to tell a write to image_flags
      // from any other.
      image_flags_.insert(reinterpret_cast<uintptr_t>(&node.element->image_flags));
      if (const FailureRule* rules = node.element->failures) {
        size_t count = 0;
        while (count < max_list_entries && module_.contains(rules + count, sizeof *rules) && rules[count].key != 0)
          ++count;
        // One more than counted, to take in the closing rule, whose key is 0.
        records_.add_records(rules, count + 1, "the failure list of " + element);
      }
      if (const NeedleElement* needle = element_as<NeedleElement>(node.element))
        records_.add_records(needle->dial_table, needle->dial_count, "the dial table of " + element);
    }
  }

  // Every byte of the module's writable data and of the host's memory the module is handed.
  void watch_module_and_host() {
    // Tells run() that the regions are in place. The text buffers are not among them, as
    // find_callees adds those when it makes them.
    watching_ = true;
    for (const LoadedModule::Range& r : module_.writable_ranges())
      watch_.add_region({r.begin, r.end, "the module's writable data, in no record", true, false});
    const auto record = reinterpret_cast<uintptr_t>(&services_.host_record);
    watch_.add_region(
        {record, record + sizeof services_.host_record, "the host's record that host_ref points to", false, false});
    const auto [tables, size] = ContractServices::tables_memory();
    const auto at = reinterpret_cast<uintptr_t>(tables);
    watch_.add_region({at, at + size, "the host's services tables", false, false});
    // The starting point for comparison. Each later call takes its own in watch_call, so regions
    // added after this are covered as well.
    watch_.snapshot();
  }

  // Fills the lists of callees in calling order and makes the string elements' buffers. Nothing is
  // called here, and an address is not tested until its call is due.
  void find_callees() {
    find_records();
    // The address parameter is generic because the routines have different function types; only
    // the address itself is kept.
    const auto routine = [](std::string name, auto address, std::vector<uint32_t> words = {}) {
      return Callee{std::move(name), Callee::Kind::routine, reinterpret_cast<const void*>(address), std::move(words)};
    };
    // The arguments are the three a Windows module entry takes: the module's base, the reason code
    // and a reserved word, here 0.
    const auto entry = [&](const char* reason, uint32_t code) {
      const auto base = static_cast<uint32_t>(module_.base_address());
      return Callee{std::string("the entry (") + reason + ")",
                    Callee::Kind::entry,
                    reinterpret_cast<const void*>(module_.entry_address()),
                    {base, code, 0}};
    };
    const ModuleLinkage* linkage = module_.linkage();
    // The loader has already made this call once, at load; here the entry gets it again under the
    // thunk, where its registers and FPU state can be examined.
    if (thunk_ && module_.entry_address()) routines_before_.push_back(entry("process attach", 1));
    routines_before_.push_back(routine("module_init", linkage->module_init));
    routines_before_.push_back(routine("gauge_install", gauge_->gauge_install, {7}));
    routines_before_.push_back(routine("gauge_initialize", gauge_->gauge_initialize));
    routines_before_.push_back(routine("gauge_query", gauge_->gauge_query));
    routines_before_.push_back(routine("gauge_update", gauge_->gauge_update));
    routines_before_.push_back(routine("gauge_generate", gauge_->gauge_generate, {9}));
    routines_before_.push_back(routine("gauge_draw", gauge_->gauge_draw));
    routines_after_.push_back(routine("gauge_kill", gauge_->gauge_kill));
    routines_after_.push_back(routine("module_deinit", linkage->module_deinit));
    if (thunk_ && module_.entry_address()) {
      routines_after_.push_back(entry("thread attach", 2));
      routines_after_.push_back(entry("thread detach", 3));
      routines_after_.push_back(entry("process detach", 0));
    }
    for (const ElementNode& node : elements_) {
      // One element may have several variables, each with its own callback; a variable without a
      // callback adds nothing.
      for (const ElementVariable& v : element_variables(node.element))
        if (v.callback)
          callbacks_.push_back({"the " + std::string(v.role) + " callback of \"" + node.path + "\"",
                                Callee::Kind::value_callback,
                                reinterpret_cast<const void*>(v.callback),
                                {},
                                v.variable});
      if (StringElement* s = element_as<StringElement>(node.element)) {
        // An element without a callback gets no buffers either, so every string callee is sure to
        // find its pair in buffers_.
        if (!s->string_callback) continue;
        callbacks_.push_back({"the string callback of \"" + node.path + "\"",
                              Callee::Kind::string_callback,
                              reinterpret_cast<const void*>(s->string_callback),
                              {},
                              nullptr,
                              s});
        Buffers& b = buffers_[s] = {std::make_unique<GuardedBuffer>(s->text_length),
                                    std::make_unique<GuardedBuffer>(s->text_length)};
        // Each region runs from the start of the space before the buffer to the buffer's end, so
        // that a write in front of the text shows as a change too.
        for (const GuardedBuffer* g : {b.a.get(), b.b.get()}) {
          const auto begin = reinterpret_cast<uintptr_t>(g->front().data());
          watch_.add_region({begin, reinterpret_cast<uintptr_t>(g->data()) + g->length(),
                             "the host's text buffer of \"" + node.path + "\"", false, true});
        }
        ++strings_;
      }
    }
  }

  // What install handed over that the records alone do not tell: the mouse list and the cells,
  // named once they are known.
  void name_handed_records() {
    // Called after gauge_install, since the host does not know the list before that. It is named
    // at the first chance only, as every later lifecycle installs again.
    if (const MouseRect* list = services_.mouse_list; list && !mouse_list_named_) {
      mouse_list_named_ = true;
      size_t count = 0;
      while (count < max_list_entries && module_.contains(list + count, sizeof *list) &&
             list[count].kind != mouse_rect_end)
        ++count;
      // The closing rectangle is taken in when it lies within the module: three rectangles and the
      // end mark make 4.
      if (module_.contains(list + count, sizeof *list)) ++count;
      records_.add_records(list, count, "the mouse list");
    }
    for (const auto& [cell, address] : services_.named_cells)
      if (cells_named_.insert(cell).second)
        records_.add_bytes(address, sizeof *address, "the named cell \"" + cell + "\"");
  }

  // Gives text such as "under control word 0x027F with status flags 0x20 set"; it stands in front
  // of the first failure of each callee in the report.
  static std::string setting_text(const Setting& s) {
    std::string text = "under control word " + hex(s.fpu.control_word, 4);
    if (s.fpu.status_flags) text += " with status flags " + hex(s.fpu.status_flags, 2) + " set";
    return text;
  }

  // An address in the module as its offset there ("module+0x1A40"), as the bench's messages give it.
  std::string where(uintptr_t address) const {
    if (module_.contains(reinterpret_cast<const void*>(address), 1))
      return "module+" + hex(address - module_.base_address(), 1);
    return hex(address);
  }
  std::optional<uint32_t> offset_in_module(uintptr_t address) const {
    // An address of 0 means that none is known, and one outside the module has no offset there; in
    // both cases the breach names no instruction.
    if (!address || !module_.contains(reinterpret_cast<const void*>(address), 1)) return std::nullopt;
    return static_cast<uint32_t>(address - module_.base_address());
  }

  // Takes the module once through its life under one setting: start, every callback with every
  // value, then the end. With 67 values and 43 settings, each callback is called 2881 times in a
  // run. What the host still holds after gauge_kill and what the services complained of become one
  // breach of contract.lifecycle.
  void lifecycle(const Setting& s, const std::vector<double>& values) {
    const std::string context = setting_text(s);
    // services_.errors grows over the whole run, so the size at the start marks where this
    // lifecycle's errors begin.
    const size_t errors_before = services_.errors.size();
    std::vector<std::string> wrong;
    for (const Callee& r : routines_before_) {
      // The host's cells change between updates: each lifecycle has them at 0 or 1 in turn, so
      // that an update meets both.
      if (r.name == "gauge_update")
        for (const auto& [cell, address] : services_.named_cells) *address = lifecycles_ % 2;
      call_routine_checked(r, s, context);
      if (r.name == "gauge_install") {
        // Compared with the gauge's own root, so handing over another element is as wrong as
        // handing over none.
        if (services_.installed_root != root_)
          wrong.push_back("gauge_install did not hand the root element to list_install");
        name_handed_records();
      }
    }
    for (const Callee& c : callbacks_)
      for (const double v : values) call_callback_checked(c, s, v);
    for (const Callee& r : routines_after_) {
      call_routine_checked(r, s, context);
      // Looked at straight after gauge_kill and before module_deinit, so that a withdrawal made
      // only later does not pass.
      if (r.name != "gauge_kill") continue;
      if (services_.installed_root) wrong.push_back("gauge_kill left the element list installed (no list_kill)");
      if (services_.mouse_list) wrong.push_back("gauge_kill left the mouse list registered");
      for (const auto& [cell, address] : services_.named_cells)
        wrong.push_back("gauge_kill left the named cell \"" + cell + "\" registered");
    }
    // The same message is told once, even if several calls of this lifecycle caused it.
    for (size_t i = errors_before; i < services_.errors.size(); ++i)
      if (std::find(wrong.begin(), wrong.end(), services_.errors[i]) == wrong.end())
        wrong.push_back(services_.errors[i]);
    // The whole lifecycle stands as one callee in the log, so that its counts are of lifecycles
    // and not of calls.
    log_.count("contract.lifecycle", "the lifecycle");
    if (!wrong.empty()) {
      std::string what;
      for (const std::string& w : wrong) what += (what.empty() ? "" : "; ") + w;
      CallBreaches b;
      tell(b, "contract.lifecycle", what);
      log_.record("the lifecycle", context, b);
    }
    // Whatever gauge_kill left behind is dropped here, so that one failure is not found again in
    // the lifecycle after it.
    services_.installed_root = nullptr;
    services_.mouse_list = nullptr;
    services_.named_cells.clear();
    ++lifecycles_;
  }

  // Starts watching for one call: the memory as it is now, nothing written yet. The entry's
  // writes are contract.entry's to count.
  void watch_call(bool entry = false) {
    // Everything the host itself writes for a call must be done before this, or it would count as
    // the callee's.
    watch_.snapshot();
    before_service_.clear();
    if (!entry) ++watched_calls_;
  }
  // Every change the call made, before a service call or after the last.
  std::vector<ChangedBytes> call_writes() {
    std::vector<ChangedBytes> all = std::move(before_service_);
    // A vector that has been moved from may hold anything, so it is cleared before its next use.
    before_service_.clear();
    // This covers the time since the last snapshot, taken either at the start of the call or when
    // its last service returned.
    const std::vector<ChangedBytes> after = watch_.changes(records_);
    all.insert(all.end(), after.begin(), after.end());
    watched_bytes_ = watch_.watched_bytes();
    return all;
  }

  // Makes one call of a routine or of the entry and judges it: the writes, the entry's return
  // value, each service call made on the way, and then the state left behind. The breaches of all
  // these go to the log as those of a single call.
  void call_routine_checked(const Callee& r, const Setting& s, const std::string& context) {
    // An address outside the module's code is reported and never jumped to. It is counted as a
    // call too, so that the failure reads as 1 of 1.
    if (!module_.executable(r.address)) {
      log_.count("contract.faults", r.name);
      CallBreaches b;
      tell(b, "contract.faults",
           "its address " + hex(reinterpret_cast<uintptr_t>(r.address)) +
               " does not lie in the module's code, so it was not called");
      log_.record(r.name, context, b);
      return;
    }
    // The two tables alternate from one routine to the next, so a routine that kept the earlier
    // address calls through a table that is not the bound one. This changes the module's import
    // table, so it has to come before watch_call.
    if (!services_.bind(module_.import_table(), binds_++ % 2))
      services_.errors.push_back("ImportTable has no writable entry 0x0F for the services table's address");
    services_.clear();
    const bool entry = r.kind == Callee::Kind::entry;
    if (entry) now_running("contract.entry");
    CallOutcome o;
    watch_call(entry);
    {
      // The inner block ends both guards with the call, so that the judging after it is not taken
      // for module code.
      const RunningScope running(r.name.c_str());
      const fault_report::Armed watched;
      o = call_routine(r.address, r.words, s.fpu);
    }
    if (entry) now_running("contract.faults");
    CallBreaches b;
    judge_writes(r, call_writes(), b, entry ? "contract.entry" : "contract.writes");
    if (entry && !o.faulted) {
      ++entry_calls_;
      // Only exactly 1 passes: a return of 2 is told as "returned 2, not 1". After a fault there
      // is no return value to look at.
      if (o.eax != 1) tell(b, "contract.entry", "returned " + std::to_string(o.eax) + ", not 1");
    }
    // The state was taken at the moment of each service call, so a control word or direction flag
    // that is put right before the routine returns is still found here.
    for (const ServiceCall& c : services_.calls) {
      const char* service = panel_service_name(c.slot);
      const std::string slot = service ? service : "services slot " + std::to_string(c.slot);
      ++service_calls_;
      log_.count("contract.services_table", r.name);
      if (c.table != services_.bound())
        tell(b, "contract.services_table",
             "called " + slot + " through table " + std::to_string(c.table) + " when table " +
                 std::to_string(services_.bound()) + " was bound: it kept the services address from an earlier call");
      if (c.state.control_word != s.fpu.control_word)
        tell(b, "contract.control_word",
             "called " + slot + " with the control word at " + hex(c.state.control_word, 4));
      if (c.state.direction_flag) tell(b, "contract.direction_flag", "called " + slot + " with the direction flag set");
    }
    // A routine has no floating-point argument, so a trap in it can never be the noted case of
    // loading a denormal.
    examine(r, o, s, std::nullopt, b);
    log_.record(r.name, context, b);
  }

  // Makes one call of a callback with one value and judges it. A value callback finds the value in
  // its variable, a string callback gets it as its argument and writes into a buffer prepared
  // here; only the latter goes through the buffer checks at the end.
  void call_callback_checked(const Callee& c, const Setting& s, double value) {
    const std::string context = "with " + number(value) + " " + setting_text(s);
    if (!module_.executable(c.address)) {
      log_.count("contract.faults", c.name);
      CallBreaches b;
      tell(b, "contract.faults", "its address does not lie in the module's code, so it was not called");
      log_.record(c.name, context, b);
      return;
    }
    CallOutcome o;
    GuardedBuffer* current = nullptr;
    GuardedBuffer* other = nullptr;
    if (c.kind == Callee::Kind::value_callback) {
      // Stored before the snapshot, so that the host's own write is not taken for the callback's.
      c.variable->value = value;
      watch_call();
      const RunningScope running("value callback", c.name.c_str());
      const fault_report::Armed watched;
      o = call_value_callback(c.address, c.variable, s.fpu);
    } else {
      Buffers& b = buffers_[c.element];
      // The first call uses a, the second b, the third a again; other is the one the call before
      // was given.
      current = b.flip ? b.b.get() : b.a.get();
      other = b.flip ? b.a.get() : b.b.get();
      b.flip = !b.flip;
      // Both buffers are refilled, the one not in use too, so that any byte that is no longer the
      // pattern was written during this call.
      for (GuardedBuffer* g : {current, other}) {
        std::memset(g->front().data(), pattern, g->front().size());
        std::memset(g->data(), pattern, g->length());
      }
      c.element->text_buffer = current->data();
      ++string_calls_;
      watch_call();
      const RunningScope running("string callback", c.name.c_str());
      const fault_report::Armed watched;
      o = call_string_callback(c.address, value, s.fpu);
    }
    CallBreaches b;
    judge_writes(c, call_writes(), b, "contract.writes");
    if (current) {
      log_.count("contract.text_buffer", c.name);
      // A fault on the no-access page of either buffer is an overrun of the text. It returns
      // before examine, so that the same fault is not reported under contract.faults as well.
      if (o.faulted && !o.fpu_exception && (current->guards(o.access_address) || other->guards(o.access_address))) {
        tell(b, "contract.text_buffer",
             "wrote past the " + std::to_string(current->length()) + " bytes (text_length) of its buffer");
        log_.record(c.name, context, b);
        return;
      }
    }
    examine(c, o, s, value, b);
    // After a fault the callback has neither finished its text nor returned a value, so neither is
    // judged.
    if (current && !o.faulted) {
      const size_t length = current->length();
      std::vector<std::string> wrong;
      // The fill is not zero, so a zero byte found here was written by the callback.
      if (!std::memchr(current->data(), 0, length))
        wrong.push_back("left no zero byte within the " + std::to_string(length) + " bytes");
      if (!untouched(current->front())) wrong.push_back("wrote before its buffer");
      if (!untouched(other->front()) || !untouched({reinterpret_cast<uint8_t*>(other->data()), other->length()}))
        wrong.push_back("wrote into the buffer its record named at the call before, not the one it names now");
      uint64_t given = 0, returned = 0;
      std::memcpy(&given, &value, 8);
      std::memcpy(&returned, &o.result, 8);
      // The bits are compared, so 0.0 returned for -0.0 is a breach though the two are equal as
      // numbers. Any NaN will do for a NaN, whatever its sign and payload.
      if (given != returned && !(std::isnan(value) && std::isnan(o.result)))
        wrong.push_back("returned " + number(o.result) + ", not its argument");
      if (!wrong.empty()) tell(b, "contract.text_buffer", first_of(wrong, wrong.size()));
    }
    log_.record(c.name, context, b);
  }

  // Must not be zero, or a callback that writes nothing would seem to have ended its text.
  static constexpr uint8_t pattern = 0xA5;
  static bool untouched(std::span<uint8_t> bytes) {
    for (uint8_t b : bytes)
      if (b != pattern) return false;
    return true;
  }

  // Whether the contract lets this callee make this change: a value callback its own value, a
  // string callback its text buffers (contract.text_buffer's to judge), gauge_update bit 30 of
  // an element's image_flags.
  static uint32_t word_of(const std::vector<uint8_t>& bytes) {
    uint32_t w = 0;
    // A change shorter than four bytes fills only the low bytes of the word, and the rest stay 0.
    std::memcpy(&w, bytes.data(), std::min<size_t>(4, bytes.size()));
    return w;
  }
  bool allowed(const Callee& c, const ChangedBytes& change) const {
    // Covers both buffers, the one not in use too; call_callback_checked tests that one itself and
    // reports it under contract.text_buffer.
    if (c.kind == Callee::Kind::string_callback && change.region && change.region->text_buffer) return true;
    if (c.kind == Callee::Kind::value_callback) {
      const auto value = reinterpret_cast<uintptr_t>(&c.variable->value);
      // The change must lie wholly within the variable's value; one that begins there and runs
      // past its end is not allowed.
      return change.address >= value && change.address + change.after.size() <= value + sizeof c.variable->value;
    }
    if (c.name == "gauge_update" && image_flags_.count(change.address) && change.after.size() == 4)
      return (word_of(change.before) ^ word_of(change.after)) == image_hidden;
    return false;
  }
  // Tells the changes this callee had no right to make, as one breach of the check given:
  // contract.entry for the entry and contract.writes for the others, so that a write is not
  // counted under both.
  void judge_writes(const Callee& c, const std::vector<ChangedBytes>& changes, CallBreaches& b, const char* check) {
    std::vector<std::string> wrong;
    for (const ChangedBytes& change : changes) {
      if (allowed(c, change)) continue;
      std::string what = describe_change(change, module_.base_address());
      if (image_flags_.count(change.address) && change.after.size() == 4) {
        // Worked out again for the message, to say which bits besides the allowed one were
        // changed.
        const uint32_t changed = word_of(change.before) ^ word_of(change.after);
        if (c.name != "gauge_update")
          what += " (only gauge_update may change it, and bit 30 alone)";
        else if (changed & ~image_hidden)
          what += " (bits " + hex(changed & ~image_hidden) + " changed beside bit 30, which alone may)";
      }
      wrong.push_back(what);
    }
    if (!wrong.empty()) tell(b, check, "wrote " + first_of(wrong));
  }

  // A trap, raised in the call or left pending for the host's next FPU instruction. With
  // denormal-operand unmasked alone, loading a denormal argument traps in any x87 code: a note.
  void trap(const Callee& c, const Setting& s, std::optional<double> value, const std::string& what,
            uintptr_t instruction, CallBreaches& b) {
    // All four conditions are needed for the note: a routine, a normal value or a setting with
    // another exception unmasked makes the trap a breach of contract.exceptions.
    if (s.denormal_alone() && c.callback() && value && is_denormal(*value)) {
      ++denormal_traps_;
      denormal_trapped_.insert(c.name);
      return;
    }
    tell(b, "contract.exceptions", what, offset_in_module(instruction));
  }

  // The checks every call is held to, from what it left behind.
  void examine(const Callee& c, const CallOutcome& o, const Setting& s, std::optional<double> value, CallBreaches& b) {
    // Counted at every call that gets this far, for the sums note_exceptions tells.
    if (s.strict()) ++strict_calls_;
    if (s.denormal_alone() && value && is_denormal(*value)) ++denormal_calls_;
    const bool entry = c.kind == Callee::Kind::entry;
    for (const ContractCheck& check : checks) {
      const std::string name = check.name;
      // These three are counted elsewhere: per service call, per string callback call and per
      // lifecycle.
      if (name == "contract.services_table" || name == "contract.text_buffer" || name == "contract.lifecycle") continue;
      if (name == "contract.entry" && !entry) continue;
      if (name == "contract.writes" && entry) continue;
      // With everything masked no trap can be asked about, so such calls do not swell the number
      // this check reports.
      if (name == "contract.exceptions" && !s.unmasked) continue;
      log_.count(check.name, c.name);
    }
    if (o.faulted) {
      std::string what = "raised " + o.fault + " at " + where(o.fault_address);
      // The x87 traps at a later instruction than the one that raised the exception, so both
      // addresses are told where they differ.
      if (o.fpu_exception && o.fpu_instruction && o.fpu_instruction != o.fault_address)
        what += " (from the instruction at " + where(o.fpu_instruction) + ")";
      // If the setting unmasked nothing, contract.exceptions was not counted for this call, so an
      // FPU fault is told under contract.faults like any other.
      if (o.fpu_exception && s.unmasked)
        trap(c, s, value, what, o.fpu_instruction ? o.fpu_instruction : o.fault_address, b);
      else
        tell(b, entry ? "contract.entry" : "contract.faults", what, offset_in_module(o.fault_address));
      return;  // the rest of the state is the fault's, not the return's
    }
    // An exception whose flag is set and whose mask is clear traps at the next waiting FPU
    // instruction: the host's, after the call.
    // The instruction that raised it did not complete, so the rest of the state is the trap's.
    const auto pending = static_cast<uint16_t>(o.status_word & ~o.control_word & fpu::all_exceptions);
    // A mask bit of 1 keeps its exception quiet: status 0x0001 with control word 0x027E leaves
    // 0x01 pending, while with 0x027F nothing is.
    if (pending && s.unmasked) {
      trap(c, s, value,
           "left " + exception_names(pending) + " pending (raised at " + where(o.fpu_instruction) +
               "), which traps at the host's next FPU instruction",
           o.fpu_instruction, b);
      return;
    }
    if (o.thunk) {
      // gauge_install, called with one word, must pop 4 bytes; a string callback with its double
      // must pop 8.
      if (o.popped != c.argument_bytes())
        tell(b, "contract.arguments",
             "popped " + std::to_string(o.popped) + " bytes of arguments, not " + std::to_string(c.argument_bytes()) +
                 " (the callee removes its own arguments)",
             offset_in_module(reinterpret_cast<uintptr_t>(c.address)));  // where the callee starts
      if (!o.registers_changed.empty()) tell(b, "contract.registers", first_of(o.registers_changed, 4));
      // A callback returns its double in the top x87 register, so one value is right there;
      // anything more would use up the host's stack over many calls.
      const int values = c.callback() ? 1 : 0;
      if (o.x87_depth != values)
        tell(b, "contract.fpu_stack",
             "left " + std::to_string(o.x87_depth) + " values on the x87 stack (tag word " + hex(o.tag_word, 4) +
                 "), not " + std::to_string(values));
    }
    if (o.control_word != s.fpu.control_word)
      tell(b, "contract.control_word",
           "left the control word at " + hex(o.control_word, 4) + ", the host set " + hex(s.fpu.control_word, 4));
    constexpr uint32_t sse_controls = 0xFFC0;  // masks, rounding, flush-to-zero; not the flags
    // sse is set only where the call recorded the SSE unit's state; otherwise mxcsr and mxcsr_set
    // are not looked at.
    if (o.sse && (o.mxcsr & sse_controls) != (o.mxcsr_set & sse_controls))
      tell(b, "contract.control_word",
           "left the SSE control register at " + hex(o.mxcsr, 4) + ", the host set " + hex(o.mxcsr_set, 4));
    // The SSE register keeps its exception flags in the same low six bits and the same order as
    // the x87 status word, so the two can be joined with an or.
    const uint16_t raised = static_cast<uint16_t>((o.status_word | (o.sse ? o.mxcsr : 0)) & fpu::all_exceptions);
    // Flags the host had set are taken out, as nobody can tell whether they were raised again.
    // With 0x30 set before and 0x31 after, 0x01 remains. Precision and denormal flags are not in
    // strict_masks and pass.
    const uint16_t raised_masked = static_cast<uint16_t>(raised & strict_masks & ~s.fpu.status_flags);
    if (raised_masked)
      tell(b, "contract.status_word",
           "raised exception flags " + hex(raised_masked, 2) +
               " (invalid 0x01, zero-divide 0x04, overflow 0x08, underflow 0x10)");
    // Each flag the host had set must still be there: 0x30 before and 0x20 after is a breach, as
    // underflow was cleared.
    if ((raised & s.fpu.status_flags) != s.fpu.status_flags)
      tell(b, "contract.status_word",
           "cleared exception flags the host had set (" + hex(s.fpu.status_flags, 2) + " before, " + hex(raised, 2) +
               " after)");
    if (o.direction_flag) tell(b, "contract.direction_flag", "left the direction flag set");
  }

  // Words the note for contract.exceptions from the counters examine and trap kept, so it has to
  // come after the last call.
  void note_exceptions(const std::vector<Setting>& all, const std::vector<double>& values) {
    size_t strict = 0;
    // Adds 1 for each setting that unmasks at least one of the four strict exceptions, which is 24
    // of the 43; the one with denormal-operand alone is not among them.
    for (const Setting& s : all) strict += s.strict();
    std::string text = std::to_string(strict_calls_) +
                       " calls with invalid, zero-divide, overflow and underflow unmasked, each alone and all "
                       "together (" +
                       std::to_string(values.size()) + " values, " + std::to_string(strict) +
                       " settings: 4 rounding modes, 2 precisions, flags left set or not), none trapped, in the call "
                       "or at the host's next FPU instruction" +
                       (thunk_ ? "" : " (natively in the SSE and x87 units)");
    // Counts calls and callbacks apart: one callback that trapped on several denormals adds to the
    // first number each time, but only once to the second.
    if (denormal_traps_)
      text += "; with denormal-operand unmasked alone, " + std::to_string(denormal_traps_) + " of " +
              std::to_string(denormal_calls_) + " calls with a denormal argument trapped on loading it, in " +
              std::to_string(denormal_trapped_.size()) + (denormal_trapped_.size() == 1 ? " callback" : " callbacks") +
              ", as any floating-point code must (a note, not a fault)";
    else
      text += "; with denormal-operand unmasked alone, no call trapped";
    text +=
        "; no signalling NaN is among the values: loading one raises invalid-operation before any code of a callback "
        "runs, so none could keep it from a host";
    log_.note("contract.exceptions", text);
  }
};

}  // namespace

// Returns 0 once the report is written, even if checks in it failed, and 1 when loading or walking
// the module threw, in which case a fail line with the reason is sent.
int run_contract_checks(const std::string& name, const std::string& load_from) {
  // Declared outside the try block, so that the module outlives the ContractRun that refers to it
  // and can be unloaded under a guard of its own.
  std::unique_ptr<LoadedModule> module;
  try {
    // The loader calls the entry at process attach: a crash or hang there is the entry's.
    now_running("contract.entry");
    {
      const RunningScope running("the module's entry");
      const fault_report::Armed watched;
      module = std::make_unique<LoadedModule>(name, load_from);
    }
    ContractRun run(name, *module);
    // An empty load_from means that the module was loaded from name itself, so that is the file to
    // compare with.
    run.check_load(load_from.empty() ? name : load_from);
    run.run();
  } catch (const std::exception& e) {
    host_channel::write_all(std::string(protocol::word::fail) + " " +
                            protocol::hex_bytes(file_name(name) + ": " + e.what()) + "\n");
    return 1;
  }
  now_running("contract.entry");  // the loader calls it again at process detach
  const RunningScope running("the module's unloading");
  const fault_report::Armed watched;
  // Unloaded here by hand, while the two guards above still stand; left to the end of the
  // function, it would happen only after they are gone.
  module.reset();
  return 0;
}

}  // namespace bench::contract
