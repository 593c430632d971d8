// Every routine of the shipped modules, called through the assembly thunk under Wine as a host
// calls it: the entry, module_init and module_deinit, the seven gauge routines and every value
// and string callback the records name. After each call the thunk shows the bytes the callee
// popped, ebx, esi, edi and ebp, the x87 stack depth, the control and status words and the
// direction flag; a fault is caught and reported with the routine's name.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <iomanip>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/calling_contract/contract_thunk.h"
#include "panel/gauge_header.h"
#include "panel/icon_element.h"
#include "panel/moving_element.h"
#include "panel/needle_element.h"
#include "panel/sprite_element.h"
#include "panel/static_element.h"
#include "panel/string_element.h"
#include "tests/support/recorded_gauge.h"

namespace {

// A routine or callback of a module, and how it is called.
struct Callee {
  std::string name;
  const void* address = nullptr;
  uint32_t argument_bytes = 0;
  int values = 0;                   // left on the x87 stack: 1 for a callback's double result
  TokenVar* variable = nullptr;     // a value callback's argument
  bool takes_double = false;        // a string callback, whose argument is the value itself
  std::vector<uint32_t> words;      // the arguments of a routine
};

// The callback names the gauges give each slot, for the messages.
std::string callback_name(const std::string& module, ElementKind kind, const std::string& slot, int strings_before) {
  if (kind == element_needle) return module == "Dravel" ? "fuel_needle_clamp" : "itt_needle_clamp";
  if (kind == element_sprite && slot == "y_callback") return "pitch_clamp";
  if (kind == element_moving && slot == "x_callback") return "heading_tape_value";
  if (kind == element_string && slot == "callbacks[0]") return "readout_value";
  if (kind == element_string && slot == "string_callback")
    return strings_before == 0 ? "left_readout_text" : "right_readout_text";
  return "the " + slot;
}

class CallingContract : public RecordedGauge {
 protected:
  void SetUp() override {
    RecordedGauge::SetUp();
    find_callbacks(&(*gauge->root_var)->head);
  }

  std::vector<Callee> routines() const {
    const ModuleLinkage* linkage = module->linkage();
    const auto base = static_cast<uint32_t>(module->base_address());
    auto routine = [](std::string name, const void* address, std::vector<uint32_t> words = {}) {
      const auto bytes = static_cast<uint32_t>(4 * words.size());
      return Callee{std::move(name), address, bytes, 0, nullptr, false, std::move(words)};
    };
    auto at = [](auto function) { return reinterpret_cast<const void*>(function); };
    const void* entry = reinterpret_cast<const void*>(module->entry_address());
    return {
        routine("the entry (process attach)", entry, {base, 1, 0}),
        routine("the entry (thread attach)", entry, {base, 2, 0}),
        routine("module_init", at(linkage->module_init)),
        routine("gauge_install", at(gauge->gauge_install), {7}),
        routine("gauge_initialize", at(gauge->gauge_initialize)),
        routine("gauge_query", at(gauge->gauge_query)),
        routine("gauge_update", at(gauge->gauge_update)),
        routine("gauge_generate", at(gauge->gauge_generate), {9}),
        routine("gauge_draw", at(gauge->gauge_draw)),
        routine("gauge_kill", at(gauge->gauge_kill)),
        routine("module_deinit", at(linkage->module_deinit)),
        routine("the entry (thread detach)", entry, {base, 3, 0}),
        routine("the entry (process detach)", entry, {base, 0, 0}),
    };
  }

  // The value and string callbacks the element records name, found as the host finds them.
  void find_callbacks(ElementHeader* element) {
    auto value = [&](ElementKind kind, const char* slot, ValueCallback callback, TokenVar* variable) {
      if (!callback) return;
      callbacks.push_back({callback_name(GetParam(), kind, slot, strings_seen), reinterpret_cast<const void*>(callback),
                           4, 1, variable, false, {}});
    };
    switch (element->kind) {
      case element_needle: {
        auto* n = reinterpret_cast<NeedleElement*>(element);
        value(element_needle, "callback", n->callback, &n->variable);
        break;
      }
      case element_icon: {
        auto* i = reinterpret_cast<IconElement*>(element);
        value(element_icon, "callback", i->callback, &i->variable);
        break;
      }
      case element_moving: {
        auto* m = reinterpret_cast<MovingElement*>(element);
        value(element_moving, "x_callback", m->x_callback, &m->x_variable);
        value(element_moving, "y_callback", m->y_callback, &m->y_variable);
        break;
      }
      case element_sprite: {
        auto* s = reinterpret_cast<SpriteElement*>(element);
        value(element_sprite, "x_callback", s->x_callback, &s->x_variable);
        value(element_sprite, "y_callback", s->y_callback, &s->y_variable);
        value(element_sprite, "angle_callback", s->angle_callback, &s->angle_variable);
        break;
      }
      case element_string: {
        auto* s = reinterpret_cast<StringElement*>(element);
        for (int i = 0; i < 3; ++i)
          value(element_string, ("callbacks[" + std::to_string(i) + "]").c_str(), s->callbacks[i], &s->variables[i]);
        // The host's buffer, with room to spare so that an overrun shows in the other tests
        // rather than as damage here.
        buffers.push_back(std::make_unique<char[]>(s->text_length + 64));
        s->text_buffer = buffers.back().get();
        callbacks.push_back({callback_name(GetParam(), element_string, "string_callback", strings_seen),
                             reinterpret_cast<const void*>(s->string_callback), 8, 1, nullptr, true, {}});
        ++strings_seen;
        break;
      }
      default:
        break;
    }
    if (element->children)
      for (ElementHeader** child = element->children; *child; ++child) find_callbacks(*child);
  }

  ContractOutcome call_with(const Callee& c, double value, uint16_t control_word, uint16_t status_flags = 0) {
    if (c.takes_double) return contract_call(c.address, double_words(value), control_word, status_flags);
    c.variable->value = value;
    return contract_call(c.address, {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(c.variable))}, control_word,
                         status_flags);
  }

  std::vector<Callee> callbacks;
  std::vector<std::unique_ptr<char[]>> buffers;
  int strings_seen = 0;
};

// The breaches found over many calls, told once per routine: how many calls broke the contract
// and what the first of them broke.
class BreachLog {
 public:
  void add(const std::string& routine, const std::string& context, const std::vector<std::string>& breaches) {
    Entry& e = entries_[routine];
    ++e.calls;
    if (breaches.empty()) return;
    if (e.failed++ == 0) {
      e.first = context + ":";
      for (const std::string& b : breaches) e.first += "\n    " + b;
    }
  }
  void report() const {
    for (const auto& [routine, e] : entries_)
      if (e.failed)
        ADD_FAILURE() << routine << ": " << e.failed << " of " << e.calls << " calls broke the calling contract; the first, "
                      << e.first;
  }

 private:
  struct Entry {
    int calls = 0;
    int failed = 0;
    std::string first;
  };
  std::map<std::string, Entry> entries_;
};

// Control words a host may run with: Windows' own, 64-bit precision, each rounding mode, 24-bit
// precision, and the invalid, zero-divide, overflow and underflow exceptions unmasked.
// The denormal-operand and precision exceptions stay masked, because no x87 code can promise
// not to raise them: every load of a denormal double raises the first (the readouts and clamps
// must load their argument to compare it), and every conversion of a value with a fraction to
// a whole number, or of a double with more digits than the precision control keeps, raises the
// second.
constexpr uint16_t unmasked =
    fpu::windows_default & ~(fpu::invalid | fpu::zero_divide | fpu::overflow | fpu::underflow);
const uint16_t control_words[] = {
    fpu::windows_default,
    fpu::windows_default | fpu::precision_64,
    fpu::windows_default | fpu::round_down,
    fpu::windows_default | fpu::round_up,
    fpu::windows_default | fpu::chop,
    fpu::windows_default & ~fpu::precision_64,
    unmasked,
    unmasked | fpu::chop | fpu::precision_64,
};

// The exception flags a host may have left set from its own work before a call, which the callee
// must keep: precision and underflow, where the control word masks them (a flag set under an
// unmasked exception would trap at the callee's first floating-point instruction).
constexpr uint16_t flags_left_set(uint16_t control_word) {
  return (fpu::precision | fpu::underflow) & control_word;
}

TEST_P(CallingContract, EveryRoutineKeepsTheCallingContract) {
  BreachLog log;
  for (uint16_t control_word : control_words) {
    for (uint16_t preset : {uint16_t{0}, flags_left_set(control_word)}) {
      for (const Callee& r : routines()) {
        recording::recorder().calls.clear();
        const ContractOutcome outcome = contract_call(r.address, r.words, control_word, preset);
        std::vector<std::string> breaches = outcome.breaches(r.argument_bytes, 0);
        // The host's services are reached with the host's FPU state and the direction flag clear.
        for (const recording::Call& c : recording::recorder().calls) {
          if (c.control_word != control_word)
            breaches.push_back("called services slot " + std::to_string(c.slot) + " with the control word at " +
                               hex(c.control_word, 4));
          if (c.direction_flag)
            breaches.push_back("called services slot " + std::to_string(c.slot) + " with the direction flag set");
        }
        log.add(std::string(GetParam()) + " " + r.name, "under control word " + hex(control_word, 4), breaches);
      }
    }
  }
  log.report();
  EXPECT_TRUE(recording::recorder().errors.empty()) << recording::recorder().errors.front();
}

TEST_P(CallingContract, EveryCallbackKeepsTheCallingContract) {
  ASSERT_FALSE(callbacks.empty());
  BreachLog log;
  for (uint16_t control_word : control_words) {
    for (const Callee& c : callbacks) {
      for (double value : {0.0, 87.9, -12.3, 2500.0, 1.0e6}) {
        const ContractOutcome outcome = call_with(c, value, control_word, flags_left_set(control_word));
        log.add(std::string(GetParam()) + " " + c.name,
                "with " + std::to_string(value) + " under control word " + hex(control_word, 4),
                outcome.breaches(c.argument_bytes, 1));
      }
    }
  }
  log.report();
}

// The values a host may hand a callback: not-a-numbers, infinities, the double's extremes,
// denormals (the smallest, one of middling size and the largest, of either sign: storing one
// again from the x87 stack raises the underflow exception) and every gauge's boundary values
// with their neighbours.
std::vector<double> hostile_values() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double largest_denormal = std::nextafter(DBL_MIN, 0.0);
  std::vector<double> values = {nan, -nan, INFINITY, -INFINITY, DBL_MAX, -DBL_MAX, DBL_MIN, -DBL_MIN,
                                DBL_TRUE_MIN, -DBL_TRUE_MIN, DBL_MIN / 3, -DBL_MIN / 3, largest_denormal,
                                -largest_denormal, 0.0, -0.0, 2147483648.0, -2147483649.0, 4294967296.0, 1e300,
                                -1e300};
  for (double boundary : {10000.0, 43.0, -43.0, 360.0, 720.0, -360.0, 16384.0, 9999.0, 10000.0, -999.0, -1000.0,
                          99999.0, 100000.0, -9999.0, -10000.0}) {
    values.push_back(boundary);
    values.push_back(std::nextafter(boundary, INFINITY));
    values.push_back(std::nextafter(boundary, -INFINITY));
  }
  return values;
}

TEST_P(CallingContract, NoCallbackRaisesAnExceptionInAnyRoundingModeMaskedOrNot) {
  ASSERT_FALSE(callbacks.empty());
  // Unmasked, a raised exception traps inside the callback; masked, it shows as a flag in the
  // status word. Either is a breach.
  BreachLog log;
  for (uint16_t masks : {unmasked, fpu::windows_default}) {
    for (uint16_t rounding : {uint16_t{0}, fpu::round_down, fpu::round_up, fpu::chop}) {
      for (uint16_t precision : {uint16_t{0x0200}, fpu::precision_64}) {
        const uint16_t control_word = (masks & ~(fpu::chop | fpu::precision_64)) | rounding | precision;
        for (const Callee& c : callbacks) {
          for (double value : hostile_values()) {
            const ContractOutcome outcome = call_with(c, value, control_word);
            std::ostringstream context;
            context << "with " << std::setprecision(17) << value << " under control word " << hex(control_word, 4);
            log.add(std::string(GetParam()) + " " + c.name, context.str(), outcome.breaches(c.argument_bytes, 1));
          }
        }
      }
    }
  }
  log.report();
}

INSTANTIATE_TEST_SUITE_P(Modules, CallingContract, testing::Values("Dravel", "Kestrune", "Ombrisk"));

}  // namespace
