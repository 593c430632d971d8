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
#include <span>
#include <vector>

#include "panel/gauge_header.h"
#include "panel/string_element.h"

#include "bench/file/element_tree.h"
#include "bench/host/guarded_buffer.h"
#include "bench/host/loaded_module.h"
#include "bench/host/running_code.h"
#include "bench/runner/contract_call.h"
#include "bench/runner/contract_checks.h"
#include "bench/runner/contract_protocol.h"
#include "bench/runner/contract_services.h"
#include "bench/runner/fault_report.h"
#include "bench/runner/host_channel.h"
#include "bench/runner/host_protocol.h"
#include "bench/sys/bench_error.h"
#include "bench/sys/file_name.h"

namespace bench::contract {

namespace {

std::string hex(uint64_t value, int digits = 8) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

std::string number(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// The FPU settings a host may run with. Every exception is masked in Windows' own control word;
// the strict ones unmask invalid, zero-divide, overflow and underflow. Denormal-operand and
// precision stay masked in all: loading a denormal argument raises denormal-operand before any
// of the callee's own work, so no code can keep it from a host that hands over denormals, and
// almost every result of arithmetic is inexact, conversions to whole numbers included.
constexpr uint16_t strict_masks = fpu::invalid | fpu::zero_divide | fpu::overflow | fpu::underflow;

struct Setting {
  FpuSetting fpu;
  bool strict = false;  // invalid, zero-divide, overflow and underflow unmasked
};

std::vector<Setting> settings() {
  std::vector<Setting> out;
  for (const bool strict : {false, true})
    for (const uint16_t rounding : {uint16_t{0}, fpu::round_down, fpu::round_up, fpu::chop})
      for (const uint16_t precision : {fpu::precision_53, fpu::precision_64}) {
        uint16_t cw = static_cast<uint16_t>((fpu::windows_default & ~(fpu::rounding_bits | fpu::precision_bits)) |
                                            rounding | precision);
        if (strict) cw = static_cast<uint16_t>(cw & ~strict_masks);
        // Flags a host may have left set, which the callee must keep: only masked ones, as a
        // set flag whose exception is unmasked is a fault waiting for the next FPU instruction.
        const uint16_t left_set = strict ? fpu::precision : fpu::precision | fpu::underflow;
        out.push_back({{cw, 0}, strict});
        out.push_back({{cw, left_set}, strict});
      }
  // Single precision, which some hosts of the day ran with for speed; and invalid, zero-divide
  // and overflow unmasked with underflow masked, so that a host's underflow flag can be left set
  // and must be kept.
  const auto single = static_cast<uint16_t>(fpu::windows_default & ~fpu::precision_bits);
  const auto three = static_cast<uint16_t>(fpu::windows_default & ~(fpu::invalid | fpu::zero_divide | fpu::overflow));
  for (const uint16_t cw : {single, three, static_cast<uint16_t>(three | fpu::chop | fpu::precision_64)}) {
    out.push_back({{cw, 0}, false});
    out.push_back({{cw, fpu::precision | fpu::underflow}, false});
  }
  return out;
}

// The values a host may hand a callback: NaNs, infinities, the double's extremes, denormals (the
// smallest, one of middling size and the largest, of either sign: storing one again from the x87
// stack raises the underflow exception), the 32-bit boundaries, and every shipped gauge's
// boundary values with their neighbours, with a few ordinary readings among them.
std::vector<double> edge_values() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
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
    values.push_back(std::nextafter(boundary, INFINITY));
    values.push_back(std::nextafter(boundary, -INFINITY));
  }
  return values;
}

struct Callee {
  enum class Kind { routine, entry, value_callback, string_callback };
  std::string name;
  Kind kind = Kind::routine;
  const void* address = nullptr;
  std::vector<uint32_t> words;  // a routine's arguments
  TokenVar* variable = nullptr;
  StringElement* element = nullptr;
  uint32_t argument_bytes() const {
    if (kind == Kind::value_callback) return 4;
    if (kind == Kind::string_callback) return 8;
    return static_cast<uint32_t>(4 * words.size());
  }
  bool callback() const { return kind == Kind::value_callback || kind == Kind::string_callback; }
};

// The outcome of every check over many calls, told per routine or callback: how many calls
// broke it, and how the first did.
class Log {
 public:
  void count(const char* check, const std::string& callee) { ++entry(check, callee).calls; }
  void breach(const char* check, const std::string& callee, const std::string& context, const std::string& what) {
    Entry& e = entry(check, callee);
    if (e.failed++ == 0) e.first = context + ": " + what;
  }
  void skip(const char* check, const std::string& why) { skipped_[check] = why; }
  void note(const char* check, const std::string& text) { notes_[check] = text; }

  void write() const {
    for (const ContractCheck& c : checks) {
      Result result = Result::ok;
      std::string found;
      if (const auto s = skipped_.find(c.name); s != skipped_.end()) {
        result = Result::skip;
        found = s->second;
      } else {
        size_t calls = 0, callees = 0, told = 0;
        std::string failures;
        size_t failing = 0;
        if (const auto at = by_check_.find(c.name); at != by_check_.end()) {
          for (const std::string& callee : at->second.order) {
            const Entry& e = at->second.entries.at(callee);
            calls += e.calls;
            ++callees;
            if (!e.failed) continue;
            ++failing;
            if (told++ < 3)
              failures += std::string(failures.empty() ? "" : "; ") + callee + ": " + std::to_string(e.failed) +
                          " of " + std::to_string(e.calls) + " calls, the first " + e.first;
          }
        }
        if (failing > 3) failures += "; and " + std::to_string(failing - 3) + " more";
        if (!failures.empty()) {
          result = Result::fail;
          found = failures;
        } else if (const auto n = notes_.find(c.name); n != notes_.end()) {
          found = n->second;
        } else {
          found = std::to_string(calls) + " calls of " + std::to_string(callees) + " routines and callbacks";
        }
      }
      host_channel::write_all(check_line({c.name, result, found, {}}));
    }
    host_channel::write_all(checked_line());
  }

 private:
  struct Entry {
    size_t calls = 0, failed = 0;
    std::string first;
  };
  struct Check {
    std::map<std::string, Entry> entries;
    std::vector<std::string> order;
  };
  Entry& entry(const char* check, const std::string& callee) {
    Check& c = by_check_[check];
    auto [at, added] = c.entries.try_emplace(callee);
    if (added) c.order.push_back(callee);
    return at->second;
  }
  std::map<std::string, Check> by_check_;
  std::map<std::string, std::string> skipped_, notes_;
};

class ContractRun {
 public:
  ContractRun(const std::string& name, LoadedModule& module)
      : name_(name), module_(module), services_(module), thunk_(calls_through_thunk()) {}

  void run() {
    find_callees();
    const std::vector<Setting> all = settings();
    const std::vector<double> values = edge_values();
    for (const Setting& s : all) lifecycle(s, values);
    for (auto& [element, pair] : buffers_) element->text_buffer = nullptr;
    if (!thunk_) {
      const char* convention =
          "a native twin is called with the x86-64 System V convention, which its compiler keeps; the assembly thunk "
          "checks the host's 32-bit __stdcall convention on the PE module";
      log_.skip("contract.entry", "a shared object has no entry routine of the Windows kind");
      log_.skip("contract.arguments", convention);
      log_.skip("contract.registers", convention);
      log_.skip("contract.fpu_stack", convention);
    }
    size_t strict = 0;
    for (const Setting& s : all) strict += s.strict;
    log_.note("contract.exceptions", std::to_string(strict_calls_) +
                                         " calls with invalid, zero-divide, overflow and "
                                         "underflow unmasked (" +
                                         std::to_string(values.size()) + " values, " + std::to_string(strict) +
                                         " settings: 4 rounding modes, 2 precisions, flags left set "
                                         "or not), none trapped" +
                                         (thunk_ ? "" : " (natively in the SSE and x87 units)"));
    if (thunk_)
      log_.note("contract.entry",
                std::to_string(entry_calls_) + " calls (process and thread attach and detach), each returning 1");
    log_.note("contract.lifecycle",
              std::to_string(all.size()) + " whole lifecycles, each withdrawing all it handed over");
    log_.note("contract.services_table", std::to_string(service_calls_) +
                                             " service calls, each through the table bound "
                                             "just before its routine was called (the tables alternating)");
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
  GaugeHeader* gauge_ = nullptr;
  StaticElement* root_ = nullptr;
  std::vector<ElementNode> elements_;
  std::vector<Callee> routines_before_, routines_after_, callbacks_;
  struct Buffers {
    std::unique_ptr<GuardedBuffer> a, b;
    bool flip = false;
  };
  std::map<StringElement*, Buffers> buffers_;
  Log log_;
  int binds_ = 0;
  size_t strict_calls_ = 0, service_calls_ = 0, string_calls_ = 0, strings_ = 0, entry_calls_ = 0;

  void find_callees() {
    gauge_ = module_.linkage()->gauges[0];
    elements_ = walk_element_tree(module_, gauge_);
    root_ = *gauge_->root_var;
    const auto routine = [](std::string name, auto address, std::vector<uint32_t> words = {}) {
      return Callee{std::move(name), Callee::Kind::routine, reinterpret_cast<const void*>(address), std::move(words)};
    };
    const auto entry = [&](const char* reason, uint32_t code) {
      const auto base = static_cast<uint32_t>(module_.base_address());
      return Callee{std::string("the entry (") + reason + ")",
                    Callee::Kind::entry,
                    reinterpret_cast<const void*>(module_.entry_address()),
                    {base, code, 0}};
    };
    const ModuleLinkage* linkage = module_.linkage();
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
      for (const ElementVariable& v : element_variables(node.element))
        if (v.callback)
          callbacks_.push_back({"the " + std::string(v.role) + " callback of \"" + node.path + "\"",
                                Callee::Kind::value_callback,
                                reinterpret_cast<const void*>(v.callback),
                                {},
                                v.variable});
      if (StringElement* s = element_as<StringElement>(node.element)) {
        if (!s->string_callback) continue;
        callbacks_.push_back({"the string callback of \"" + node.path + "\"",
                              Callee::Kind::string_callback,
                              reinterpret_cast<const void*>(s->string_callback),
                              {},
                              nullptr,
                              s});
        buffers_[s] = {std::make_unique<GuardedBuffer>(s->text_length),
                       std::make_unique<GuardedBuffer>(s->text_length)};
        ++strings_;
      }
    }
  }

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

  void lifecycle(const Setting& s, const std::vector<double>& values) {
    const std::string context = setting_text(s);
    const size_t errors_before = services_.errors.size();
    std::vector<std::string> wrong;
    for (const Callee& r : routines_before_) {
      call_routine_checked(r, s, context);
      if (r.name == "gauge_install" && services_.installed_root != root_)
        wrong.push_back("gauge_install did not hand the root element to list_install");
    }
    for (const Callee& c : callbacks_)
      for (const double v : values) call_callback_checked(c, s, v);
    for (const Callee& r : routines_after_) {
      call_routine_checked(r, s, context);
      if (r.name != "gauge_kill") continue;
      if (services_.installed_root) wrong.push_back("gauge_kill left the element list installed (no list_kill)");
      if (services_.mouse_list) wrong.push_back("gauge_kill left the mouse list registered");
      for (const auto& [cell, address] : services_.named_cells)
        wrong.push_back("gauge_kill left the named cell \"" + cell + "\" registered");
    }
    for (size_t i = errors_before; i < services_.errors.size(); ++i)
      if (std::find(wrong.begin(), wrong.end(), services_.errors[i]) == wrong.end())
        wrong.push_back(services_.errors[i]);
    log_.count("contract.lifecycle", "the lifecycle");
    if (!wrong.empty()) {
      std::string what;
      for (const std::string& w : wrong) what += (what.empty() ? "" : "; ") + w;
      log_.breach("contract.lifecycle", "the lifecycle", context, what);
    }
    services_.installed_root = nullptr;
    services_.mouse_list = nullptr;
    services_.named_cells.clear();
  }

  void call_routine_checked(const Callee& r, const Setting& s, const std::string& context) {
    if (!module_.executable(r.address)) {
      log_.count("contract.faults", r.name);
      log_.breach("contract.faults", r.name, context,
                  "its address " + hex(reinterpret_cast<uintptr_t>(r.address)) +
                      " does not lie in the module's code, so it was not called");
      return;
    }
    if (!services_.bind(module_.import_table(), binds_++ % 2))
      services_.errors.push_back("ImportTable has no writable entry 0x0F for the services table's address");
    services_.clear();
    CallOutcome o;
    {
      const RunningScope running(r.name.c_str());
      const fault_report::Armed watched;
      o = call_routine(r.address, r.words, s.fpu);
    }
    examine(r, o, s, context);
    if (r.kind == Callee::Kind::entry && !o.faulted && thunk_) {
      ++entry_calls_;
      log_.count("contract.entry", r.name);
      if (o.eax != 1) log_.breach("contract.entry", r.name, context, "returned " + std::to_string(o.eax) + ", not 1");
    }
    for (const ServiceCall& c : services_.calls) {
      const char* service = panel_service_name(c.slot);
      const std::string slot = service ? service : "services slot " + std::to_string(c.slot);
      ++service_calls_;
      log_.count("contract.services_table", r.name);
      if (c.table != services_.bound())
        log_.breach("contract.services_table", r.name, context,
                    "called " + slot + " through table " + std::to_string(c.table) + " when table " +
                        std::to_string(services_.bound()) +
                        " was bound: it kept the services address from an earlier call");
      if (c.state.control_word != s.fpu.control_word)
        log_.breach("contract.control_word", r.name, context,
                    "called " + slot + " with the control word at " + hex(c.state.control_word, 4));
      if (c.state.direction_flag)
        log_.breach("contract.direction_flag", r.name, context, "called " + slot + " with the direction flag set");
    }
  }

  void call_callback_checked(const Callee& c, const Setting& s, double value) {
    const std::string context = "with " + number(value) + " " + setting_text(s);
    if (!module_.executable(c.address)) {
      log_.count("contract.faults", c.name);
      log_.breach("contract.faults", c.name, context,
                  "its address does not lie in the module's code, so it was not called");
      return;
    }
    CallOutcome o;
    GuardedBuffer* current = nullptr;
    GuardedBuffer* other = nullptr;
    if (c.kind == Callee::Kind::value_callback) {
      c.variable->value = value;
      const RunningScope running("value callback", c.name.c_str());
      const fault_report::Armed watched;
      o = call_value_callback(c.address, c.variable, s.fpu);
    } else {
      Buffers& b = buffers_[c.element];
      current = b.flip ? b.b.get() : b.a.get();
      other = b.flip ? b.a.get() : b.b.get();
      b.flip = !b.flip;
      for (GuardedBuffer* g : {current, other}) {
        std::memset(g->front().data(), pattern, g->front().size());
        std::memset(g->data(), pattern, g->length());
      }
      c.element->text_buffer = current->data();
      ++string_calls_;
      const RunningScope running("string callback", c.name.c_str());
      const fault_report::Armed watched;
      o = call_string_callback(c.address, value, s.fpu);
    }
    if (current) {
      log_.count("contract.text_buffer", c.name);
      if (o.faulted && !o.fpu_exception && (current->guards(o.access_address) || other->guards(o.access_address))) {
        log_.breach("contract.text_buffer", c.name, context,
                    "wrote past the " + std::to_string(current->length()) + " bytes (text_length) of its buffer");
        return;
      }
    }
    examine(c, o, s, context);
    if (!current || o.faulted) return;
    const size_t length = current->length();
    std::vector<std::string> wrong;
    if (!std::memchr(current->data(), 0, length))
      wrong.push_back("left no zero byte within the " + std::to_string(length) + " bytes");
    if (!untouched(current->front())) wrong.push_back("wrote before its buffer");
    if (!untouched(other->front()) || !untouched({reinterpret_cast<uint8_t*>(other->data()), other->length()}))
      wrong.push_back("wrote into the buffer its record named at the call before, not the one it names now");
    uint64_t given = 0, returned = 0;
    std::memcpy(&given, &value, 8);
    std::memcpy(&returned, &o.result, 8);
    if (given != returned && !(std::isnan(value) && std::isnan(o.result)))
      wrong.push_back("returned " + number(o.result) + ", not its argument");
    if (!wrong.empty()) {
      std::string what;
      for (const std::string& w : wrong) what += (what.empty() ? "" : "; ") + w;
      log_.breach("contract.text_buffer", c.name, context, what);
    }
  }

  static constexpr uint8_t pattern = 0xA5;
  static bool untouched(std::span<uint8_t> bytes) {
    for (uint8_t b : bytes)
      if (b != pattern) return false;
    return true;
  }

  // The checks every call is held to, from what it left behind.
  void examine(const Callee& c, const CallOutcome& o, const Setting& s, const std::string& context) {
    if (s.strict) ++strict_calls_;
    for (const ContractCheck& check : checks) {
      const std::string name = check.name;
      if (name == "contract.entry" || name == "contract.services_table" || name == "contract.text_buffer" ||
          name == "contract.lifecycle")
        continue;
      if (name == "contract.exceptions" && !s.strict) continue;
      log_.count(check.name, c.name);
    }
    if (o.faulted) {
      const std::string what = "raised " + o.fault + " at " + where(o.fault_address);
      if (o.fpu_exception && s.strict)
        log_.breach("contract.exceptions", c.name, context, what);
      else
        log_.breach("contract.faults", c.name, context, what);
      return;  // the rest of the state is the fault's, not the return's
    }
    if (o.thunk) {
      if (o.popped != c.argument_bytes())
        log_.breach("contract.arguments", c.name, context,
                    "popped " + std::to_string(o.popped) + " bytes of arguments, not " +
                        std::to_string(c.argument_bytes()) + " (the callee removes its own arguments)");
      if (!o.registers_changed.empty()) {
        std::string what;
        for (const std::string& r : o.registers_changed) what += (what.empty() ? "" : "; ") + r;
        log_.breach("contract.registers", c.name, context, what);
      }
      const int values = c.callback() ? 1 : 0;
      if (o.x87_depth != values)
        log_.breach("contract.fpu_stack", c.name, context,
                    "left " + std::to_string(o.x87_depth) + " values on the x87 stack (tag word " + hex(o.tag_word, 4) +
                        "), not " + std::to_string(values));
    }
    if (o.control_word != s.fpu.control_word)
      log_.breach(
          "contract.control_word", c.name, context,
          "left the control word at " + hex(o.control_word, 4) + ", the host set " + hex(s.fpu.control_word, 4));
    constexpr uint32_t sse_controls = 0xFFC0;  // masks, rounding, flush-to-zero; not the flags
    if (o.sse && (o.mxcsr & sse_controls) != (o.mxcsr_set & sse_controls))
      log_.breach("contract.control_word", c.name, context,
                  "left the SSE control register at " + hex(o.mxcsr, 4) + ", the host set " + hex(o.mxcsr_set, 4));
    const uint16_t raised = static_cast<uint16_t>((o.status_word | (o.sse ? o.mxcsr : 0)) & fpu::all_exceptions);
    if (raised & strict_masks & ~s.fpu.status_flags)
      log_.breach("contract.status_word", c.name, context,
                  "raised exception flags " + hex(raised & strict_masks & ~s.fpu.status_flags, 2) +
                      " (invalid 0x01, zero-divide 0x04, overflow 0x08, underflow 0x10)");
    if ((raised & s.fpu.status_flags) != s.fpu.status_flags)
      log_.breach("contract.status_word", c.name, context,
                  "cleared exception flags the host had set (" + hex(s.fpu.status_flags, 2) + " before, " +
                      hex(raised, 2) + " after)");
    if (o.direction_flag) log_.breach("contract.direction_flag", c.name, context, "left the direction flag set");
  }
};

}  // namespace

int run_contract_checks(const std::string& name, const std::string& load_from) {
  std::unique_ptr<LoadedModule> module;
  try {
    {
      const RunningScope running("the module's entry");
      const fault_report::Armed watched;
      module = std::make_unique<LoadedModule>(name, load_from);
    }
    ContractRun run(name, *module);
    run.run();
  } catch (const std::exception& e) {
    host_channel::write_all(std::string(protocol::word::fail) + " " +
                            protocol::hex_bytes(file_name(name) + ": " + e.what()) + "\n");
    return 1;
  }
  const RunningScope running("the module's unloading");
  const fault_report::Armed watched;
  module.reset();
  return 0;
}

}  // namespace bench::contract
