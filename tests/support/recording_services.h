#pragma once
// A services table of the tests' own, apart from the bench host: two tables whose every service
// records its slot, its arguments, the table it was reached through, and the FPU control word
// and direction flag it was called with; a hook runs after each call, so that a test can rebind
// ImportTable in the middle of a routine. list_install points the root it is given at a host
// record of the table's own.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "panel/module_linkage.h"
#include "panel/panel_services.h"
#include "panel/static_element.h"

namespace recording {

struct Call {
  int table = 0;
  uint32_t slot = 0;
  std::vector<uintptr_t> args;
  uint16_t control_word = 0;  // the x87 control word at the call (win32; 0 natively)
  bool direction_flag = false;
  friend bool operator==(const Call& a, const Call& b) {
    return a.table == b.table && a.slot == b.slot && a.args == b.args;
  }
};

inline std::string describe(const std::vector<Call>& calls) {
  std::string text;
  for (const Call& c : calls) {
    const char* name = panel_service_name(c.slot);
    text.append("  table ").append(std::to_string(c.table)).append(" ");
    text.append(name ? std::string(name) : "slot " + std::to_string(c.slot)).append("(");
    for (size_t i = 0; i < c.args.size(); ++i) text.append(i ? ", " : "").append(std::to_string(c.args[i]));
    text.append(")\n");
  }
  return text.empty() ? "  (no calls)\n" : text;
}

inline Call call(uint32_t slot, std::vector<uintptr_t> args, int table = 0) { return {table, slot, std::move(args)}; }

struct HostRecord {
  uint32_t words[4] = {};
};

struct Recorder {
  std::vector<Call> calls;
  std::function<void(const Call&)> after_call;
  HostRecord host_records[2];
  std::vector<std::string> errors;  // calls of slots no module should call
};

inline Recorder& recorder() {
  static Recorder r;
  return r;
}

inline uintptr_t word(const void* p) { return reinterpret_cast<uintptr_t>(p); }

template <int Table>
struct Services {
  static void record(uint32_t slot, std::vector<uintptr_t> args) {
    Call c{Table, slot, std::move(args)};
#if defined(__i386__)
    uint32_t flags = 0;
    __asm__ volatile("fnstcw %0" : "=m"(c.control_word));
    __asm__ volatile("pushfl; popl %0" : "=r"(flags));
    c.direction_flag = (flags & 0x400) != 0;
#endif
    recorder().calls.push_back(c);
    if (recorder().after_call) recorder().after_call(recorder().calls.back());
  }
  static uint32_t GAUGE_CALL list_query(StaticElement* root) { return record(list_query_slot, {word(root)}), 0; }
  static uint32_t GAUGE_CALL list_install(StaticElement* root, uint32_t arg) {
    if (root) root->host_ref = &recorder().host_records[Table];
    return record(list_install_slot, {word(root), arg}), 0;
  }
  static uint32_t GAUGE_CALL list_initialize(StaticElement* root) {
    return record(list_initialize_slot, {word(root)}), 0;
  }
  static uint32_t GAUGE_CALL list_update(StaticElement* root) { return record(list_update_slot, {word(root)}), 0; }
  static uint32_t GAUGE_CALL list_generate(StaticElement* root, uint32_t arg) {
    return record(list_generate_slot, {word(root), arg}), 0;
  }
  static uint32_t GAUGE_CALL list_draw(StaticElement* root) { return record(list_draw_slot, {word(root)}), 0; }
  static uint32_t GAUGE_CALL list_kill(StaticElement* root) { return record(list_kill_slot, {word(root)}), 0; }
  static uint32_t GAUGE_CALL mouse_install(MouseRect* list, GaugeHeader* header, void* p) {
    return record(mouse_install_slot, {word(list), word(header), word(p)}), 0;
  }
  static uint32_t GAUGE_CALL mouse_register(MouseRect* list, GaugeHeader* header) {
    return record(mouse_register_slot, {word(list), word(header)}), 0;
  }
  static uint32_t GAUGE_CALL mouse_unregister(MouseRect* list, GaugeHeader* header) {
    return record(mouse_unregister_slot, {word(list), word(header)}), 0;
  }
  static uint32_t GAUGE_CALL named_var_register(int32_t* cell, uint32_t number, const char* name) {
    return record(named_var_register_slot, {word(cell), number, word(name)}), 0;
  }
  static uint32_t GAUGE_CALL named_var_unregister(const char* name) {
    return record(named_var_unregister_slot, {word(name)}), 0;
  }
  // A slot no module calls: it takes no arguments it could know of, so it only notes the call.
  static uint32_t GAUGE_CALL unexpected() {
    std::string error = "a module called a services slot that no gauge uses, through table ";
    error += std::to_string(Table);  // appended, not added: GCC 12 misreads that sum's bounds
    recorder().errors.push_back(std::move(error));
    return 0;
  }

  static PanelServices make() {
    PanelServices table{};
    void** slots = reinterpret_cast<void**>(&table);
    for (uint32_t s = 0; s < panel_service_slot_count; ++s) slots[s] = reinterpret_cast<void*>(&unexpected);
    put_provided_services<Services>(table);
    return table;
  }
};

inline PanelServices* table(int which) {
  static PanelServices tables[2] = {Services<0>::make(), Services<1>::make()};
  return &tables[which & 1];
}

// Writes a table's address into the module's ImportTable entry 0x0F.
inline void bind(ImportEntry* import_table, int which) {
  for (ImportEntry* entry = import_table; entry->id != 0; ++entry)
    if (entry->id == panel_services_import_id) entry->address = table(which);
}

// Starts a test afresh: no calls, no hook, empty host records.
inline void reset() { recorder() = Recorder{}; }

}  // namespace recording
