#include "bench/runner/contract_services.h"

#include <utility>

namespace bench::contract {

namespace {

ContractServices* active = nullptr;

// The longest mouse list and cell name the services read from a module.
constexpr size_t max_mouse_records = 64;
constexpr size_t max_name_length = 255;

uintptr_t word(const void* p) { return reinterpret_cast<uintptr_t>(p); }

template <int Table>
struct Services {
  // Records the call, with the FPU and flags as the module made it before anything of the
  // host's runs; a direction flag left set is cleared for the host's own code.
  static ContractServices* host(uint32_t slot, std::vector<uintptr_t> args) {
    const ServiceState state = service_state();
    if (state.direction_flag) clear_direction_flag();
    if (active) active->record(Table, slot, std::move(args), state);
    return active;
  }
  static uint32_t GAUGE_CALL list_query(StaticElement* root) { return host(list_query_slot, {word(root)}), 0; }
  static uint32_t GAUGE_CALL list_install(StaticElement* root, uint32_t arg) {
    if (ContractServices* h = host(list_install_slot, {word(root), arg})) {
      if (h->module().writable(&root->host_ref, sizeof root->host_ref)) root->host_ref = &h->host_record;
      h->installed_root = root;
    }
    return 0;
  }
  static uint32_t GAUGE_CALL list_initialize(StaticElement* root) {
    return host(list_initialize_slot, {word(root)}), 0;
  }
  static uint32_t GAUGE_CALL list_update(StaticElement* root) { return host(list_update_slot, {word(root)}), 0; }
  static uint32_t GAUGE_CALL list_generate(StaticElement* root, uint32_t arg) {
    return host(list_generate_slot, {word(root), arg}), 0;
  }
  static uint32_t GAUGE_CALL list_draw(StaticElement* root) { return host(list_draw_slot, {word(root)}), 0; }
  static uint32_t GAUGE_CALL list_kill(StaticElement* root) {
    if (ContractServices* h = host(list_kill_slot, {word(root)})) {
      if (h->installed_root != root) h->errors.push_back("list_kill was handed another root than list_install");
      h->installed_root = nullptr;
    }
    return 0;
  }
  static uint32_t GAUGE_CALL mouse_install(MouseRect* list, GaugeHeader* header, void* p) {
    if (ContractServices* h = host(mouse_install_slot, {word(list), word(header), word(p)})) {
      const auto expected = reinterpret_cast<uintptr_t>(&h->host_record) + 4;
      if (word(p) != expected) h->errors.push_back("mouse_install was not handed host_ref + 4");
      // The list carries its own end: the first record of kind 0, within the module.
      size_t i = 0;
      for (; i < max_mouse_records; ++i) {
        if (!h->module().contains(list + i, sizeof *list)) {
          h->errors.push_back(
              "the mouse list handed to mouse_install runs out of the module before a record of kind 0");
          break;
        }
        if (list[i].kind == mouse_rect_end) break;
      }
      if (i == max_mouse_records)
        h->errors.push_back("the mouse list handed to mouse_install has no record of kind 0 within " +
                            std::to_string(max_mouse_records) + " records");
    }
    return 0;
  }
  static uint32_t GAUGE_CALL mouse_register(MouseRect* list, GaugeHeader* header) {
    if (ContractServices* h = host(mouse_register_slot, {word(list), word(header)})) h->mouse_list = list;
    return 0;
  }
  static uint32_t GAUGE_CALL mouse_unregister(MouseRect* list, GaugeHeader* header) {
    if (ContractServices* h = host(mouse_unregister_slot, {word(list), word(header)})) {
      if (h->mouse_list != list) h->errors.push_back("mouse_unregister was handed another list than mouse_register");
      h->mouse_list = nullptr;
    }
    return 0;
  }
  static uint32_t GAUGE_CALL named_var_register(int32_t* cell, uint32_t number, const char* name) {
    if (ContractServices* h = host(named_var_register_slot, {word(cell), number, word(name)})) {
      const auto text = h->module().read_name(name, max_name_length);
      if (!text)
        h->errors.push_back("named_var_register was handed a name that does not end within the module");
      else if (!h->module().writable(cell, sizeof *cell))
        h->errors.push_back("the cell \"" + *text + "\" is not writable data of the module");
      else
        h->named_cells[*text] = cell;
    }
    return 0;
  }
  static uint32_t GAUGE_CALL named_var_unregister(const char* name) {
    if (ContractServices* h = host(named_var_unregister_slot, {word(name)})) {
      const auto text = h->module().read_name(name, max_name_length);
      if (!text || !h->named_cells.erase(*text))
        h->errors.push_back("named_var_unregister was handed a name that was never registered");
    }
    return 0;
  }
  // A slot no gauge uses: its arguments are unknown, so nothing is read from the stack.
  template <uint32_t Slot>
  static uint32_t GAUGE_CALL unprovided() {
    if (ContractServices* h = host(Slot, {}))
      h->errors.push_back("called services slot " + std::to_string(Slot) + ", which no gauge uses");
    return 0;
  }
  template <uint32_t... Slots>
  static void fill(void** slots, std::integer_sequence<uint32_t, Slots...>) {
    ((slots[Slots] = reinterpret_cast<void*>(&unprovided<Slots>)), ...);
  }
  static PanelServices make() {
    PanelServices table{};
    fill(reinterpret_cast<void**>(&table), std::make_integer_sequence<uint32_t, panel_service_slot_count>{});
    put_provided_services<Services>(table);
    return table;
  }
};

PanelServices tables[2] = {Services<0>::make(), Services<1>::make()};

}  // namespace

ContractServices::ContractServices(const LoadedModule& module) : module_(module) { active = this; }

ContractServices::~ContractServices() {
  if (active == this) active = nullptr;
}

void ContractServices::record(int table, uint32_t slot, std::vector<uintptr_t> args, const ServiceState& state) {
  calls.push_back({table, slot, std::move(args), state});
}

bool ContractServices::bind(ImportEntry* import_table, int table) {
  for (ImportEntry* e = import_table; module_.contains(e, sizeof *e) && e->id != 0; ++e)
    if (e->id == panel_services_import_id) {
      if (!module_.writable(&e->address, sizeof e->address)) return false;
      e->address = &tables[table & 1];
      bound_ = table & 1;
      return true;
    }
  return false;
}

}  // namespace bench::contract
