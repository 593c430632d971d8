/*
 * Stands in for the host's side of the services table: a module under check calls these functions,
 * and each records its slot, arguments and processor state in the current ContractServices before
 * acting. A few of them also keep what was installed or registered, so that the matching kill or
 * unregister can be compared with it. Broken rules are added to an error list rather than stopping
 * the run, and each service returns 0. A ContractServices must exist before the module calls in,
 * and bind points the module's import entry at one of two tables.
 */
#include "bench/runner/contract_services.h"

#include <utility>

namespace bench::contract {

namespace {

// The services are plain functions with no context argument, so they find the running check here.
// While it is null, a call records nothing and still returns 0.
ContractServices* active = nullptr;

// The longest mouse list and cell name the services read from a module.
constexpr size_t max_mouse_records = 64;
constexpr size_t max_name_length = 255;

uintptr_t word(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The table number is a template parameter so that each table gets functions of its own; a
// recorded call then shows which table the module went through.
template <int Table>
struct Services {
  // Records the call, with the FPU and flags as the module made it before anything of the
  // host's runs; a direction flag left set is cleared for the host's own code.
  static ContractServices* host(uint32_t slot, std::vector<uintptr_t> args) {
    const ServiceState state = service_state();
    // Must come before record: library code that copies memory relies on a clear direction flag.
    // The state was captured first, so the record still shows the flag as set.
    if (state.direction_flag) clear_direction_flag();
    if (active) active->record(Table, slot, std::move(args), state);
    return active;
  }
  // One service call: what the module wrote before it is the calling routine's, what the
  // service writes in the module's records (host_ref) is the host's own.
  struct Call {
    ContractServices* const host;
    Call(uint32_t slot, std::vector<uintptr_t> args) : host(Services::host(slot, std::move(args))) {}
    ~Call() {
      // Runs after the service's body, so on_service_call fires before the host's writes and
      // on_service_return after them.
      if (host) host->service_returns();
    }
    // A copy would report the same return twice.
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
  };
  static uint32_t GAUGE_CALL list_query(StaticElement* root) {
    const Call call(list_query_slot, {word(root)});
    return 0;
  }
  static uint32_t GAUGE_CALL list_install(StaticElement* root, uint32_t arg) {
    const Call call(list_install_slot, {word(root), arg});
    if (ContractServices* h = call.host) {
      // Tested before the write, so a bad root gives no stray store; the root is remembered either
      // way for list_kill.
      if (h->module().writable(&root->host_ref, sizeof root->host_ref)) root->host_ref = &h->host_record;
      h->installed_root = root;
    }
    return 0;
  }
  static uint32_t GAUGE_CALL list_initialize(StaticElement* root) {
    const Call call(list_initialize_slot, {word(root)});
    return 0;
  }
  static uint32_t GAUGE_CALL list_update(StaticElement* root) {
    const Call call(list_update_slot, {word(root)});
    return 0;
  }
  static uint32_t GAUGE_CALL list_generate(StaticElement* root, uint32_t arg) {
    const Call call(list_generate_slot, {word(root), arg});
    return 0;
  }
  static uint32_t GAUGE_CALL list_draw(StaticElement* root) {
    const Call call(list_draw_slot, {word(root)});
    return 0;
  }
  static uint32_t GAUGE_CALL list_kill(StaticElement* root) {
    const Call call(list_kill_slot, {word(root)});
    if (ContractServices* h = call.host) {
      // A second kill of the same root is reported too, since the first one resets installed_root
      // to null.
      if (h->installed_root != root) h->errors.push_back("list_kill was handed another root than list_install");
      h->installed_root = nullptr;
    }
    return 0;
  }
  static uint32_t GAUGE_CALL mouse_install(MouseRect* list, GaugeHeader* header, void* p) {
    const Call call(mouse_install_slot, {word(list), word(header), word(p)});
    if (ContractServices* h = call.host) {
      // list_install put the address of host_record in host_ref, so with the record at 0x1000 the
      // module has to pass 0x1004.
      const auto expected = reinterpret_cast<uintptr_t>(&h->host_record) + 4;
      if (word(p) != expected) h->errors.push_back("mouse_install was not handed host_ref + 4");
      // The list carries its own end: the first record of kind 0, within the module.
      size_t i = 0;
      for (; i < max_mouse_records; ++i) {
        // Containment is tested before kind is read, so a list without an end is never followed
        // out of the module.
        if (!h->module().contains(list + i, sizeof *list)) {
          h->errors.push_back(
              "the mouse list handed to mouse_install runs out of the module before a record of kind 0");
          break;
        }
        if (list[i].kind == mouse_rect_end) break;
      }
      // Reached with the full count only if neither break was taken: an end record at index 63
      // leaves i at 63 and passes, while 64 records without one leave it at 64.
      if (i == max_mouse_records)
        h->errors.push_back("the mouse list handed to mouse_install has no record of kind 0 within " +
                            std::to_string(max_mouse_records) + " records");
    }
    return 0;
  }
  static uint32_t GAUGE_CALL mouse_register(MouseRect* list, GaugeHeader* header) {
    const Call call(mouse_register_slot, {word(list), word(header)});
    if (ContractServices* h = call.host) h->mouse_list = list;
    return 0;
  }
  static uint32_t GAUGE_CALL mouse_unregister(MouseRect* list, GaugeHeader* header) {
    const Call call(mouse_unregister_slot, {word(list), word(header)});
    if (ContractServices* h = call.host) {
      if (h->mouse_list != list) h->errors.push_back("mouse_unregister was handed another list than mouse_register");
      h->mouse_list = nullptr;
    }
    return 0;
  }
  static uint32_t GAUGE_CALL named_var_register(int32_t* cell, uint32_t number, const char* name) {
    const Call call(named_var_register_slot, {word(cell), number, word(name)});
    if (ContractServices* h = call.host) {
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
    const Call call(named_var_unregister_slot, {word(name)});
    if (ContractServices* h = call.host) {
      const auto text = h->module().read_name(name, max_name_length);
      // An unreadable name is caught before it is dereferenced; erase gives 0 for an absent name,
      // so unregistering one twice is reported as well.
      if (!text || !h->named_cells.erase(*text))
        h->errors.push_back("named_var_unregister was handed a name that was never registered");
    }
    return 0;
  }
  // A slot no gauge uses: its arguments are unknown, so nothing is read from the stack.
  template <uint32_t Slot>
  static uint32_t GAUGE_CALL unprovided() {
    const Call call(Slot, {});
    if (ContractServices* h = call.host)
      h->errors.push_back("called services slot " + std::to_string(Slot) + ", which no gauge uses");
    return 0;
  }
  template <uint32_t... Slots>
  static void fill(void** slots, std::integer_sequence<uint32_t, Slots...>) {
    ((slots[Slots] = reinterpret_cast<void*>(&unprovided<Slots>)), ...);
  }
  static PanelServices make() {
    PanelServices table{};
    // The fallbacks go in first and the provided services then overwrite their own slots; the
    // other order would lose them.
    fill(reinterpret_cast<void**>(&table), std::make_integer_sequence<uint32_t, panel_service_slot_count>{});
    put_provided_services<Services>(table);
    return table;
  }
};

PanelServices tables[2] = {Services<0>::make(), Services<1>::make()};

static_assert(sizeof tables == 2 * sizeof(PanelServices));

}  // namespace

ContractServices::ContractServices(const LoadedModule& module) : module_(module) { active = this; }

ContractServices::~ContractServices() {
  // If a newer instance has taken over, destroying the older one leaves it in place.
  if (active == this) active = nullptr;
}

void ContractServices::record(int table, uint32_t slot, std::vector<uintptr_t> args, const ServiceState& state) {
  calls.push_back({table, slot, std::move(args), state});
  // The call is already stored, so the callback can find it as the last element of calls.
  if (on_service_call) on_service_call();
}

void ContractServices::service_returns() {
  if (on_service_return) on_service_return();
}

std::pair<const void*, size_t> ContractServices::tables_memory() { return {tables, sizeof tables}; }

bool ContractServices::bind(ImportEntry* import_table, int table) {
  // The walk ends at id 0 or at the first entry not wholly inside the module, tested before its id
  // is read.
  for (ImportEntry* e = import_table; module_.contains(e, sizeof *e) && e->id != 0; ++e)
    if (e->id == panel_services_import_id) {
      if (!module_.writable(&e->address, sizeof e->address)) return false;
      // Only the lowest bit picks the table, so 0 and 2 give the first and 1 and 3 the second. On
      // either false return, bound_ and the import entry stay unchanged.
      e->address = &tables[table & 1];
      bound_ = table & 1;
      return true;
    }
  return false;
}

}  // namespace bench::contract
