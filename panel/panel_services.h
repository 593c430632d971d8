#pragma once
// The host's table of services. Modules call slots 24 to 29, 31 to 34, 37 and 41; every
// argument is one word and no caller reads a result.
#include <cstddef>
#include <cstdint>

#include "panel/calling_convention.h"

PANEL_RECORDS_BEGIN

struct StaticElement;
struct MouseRect;
struct GaugeHeader;

using ListService = uint32_t(GAUGE_CALL*)(StaticElement* root);
using ListServiceWithArg = uint32_t(GAUGE_CALL*)(StaticElement* root, uint32_t arg);
using MouseInstallService = uint32_t(GAUGE_CALL*)(MouseRect* list, GaugeHeader* header, void* host_record_plus_4);
using MouseListService = uint32_t(GAUGE_CALL*)(MouseRect* list, GaugeHeader* header);
using NamedVarRegisterService = uint32_t(GAUGE_CALL*)(int32_t* cell, uint32_t number, const char* name);
using NamedVarUnregisterService = uint32_t(GAUGE_CALL*)(const char* name);

enum PanelServiceSlot : uint32_t {
  list_query_slot = 24,
  list_install_slot = 25,
  list_initialize_slot = 26,
  list_update_slot = 27,
  list_generate_slot = 28,
  list_draw_slot = 29,
  list_kill_slot = 31,
  mouse_install_slot = 32,
  mouse_register_slot = 33,
  mouse_unregister_slot = 34,
  named_var_register_slot = 37,
  named_var_unregister_slot = 41,
  panel_service_slot_count = 42,
};

struct PanelServices {
  void* unused_slots_0_to_23[24];
  ListService list_query;
  ListServiceWithArg list_install;
  ListService list_initialize;
  ListService list_update;
  ListServiceWithArg list_generate;
  ListService list_draw;
  void* unused_slot_30;
  ListService list_kill;
  MouseInstallService mouse_install;
  MouseListService mouse_register;
  MouseListService mouse_unregister;
  void* unused_slots_35_to_36[2];
  NamedVarRegisterService named_var_register;
  void* unused_slots_38_to_40[3];
  NamedVarUnregisterService named_var_unregister;
};

PANEL_RECORDS_END

// The name of a slot that modules call, or null for a slot no module should call.
constexpr const char* panel_service_name(uint32_t slot) {
  switch (slot) {
    case list_query_slot: return "list_query";
    case list_install_slot: return "list_install";
    case list_initialize_slot: return "list_initialize";
    case list_update_slot: return "list_update";
    case list_generate_slot: return "list_generate";
    case list_draw_slot: return "list_draw";
    case list_kill_slot: return "list_kill";
    case mouse_install_slot: return "mouse_install";
    case mouse_register_slot: return "mouse_register";
    case mouse_unregister_slot: return "mouse_unregister";
    case named_var_register_slot: return "named_var_register";
    case named_var_unregister_slot: return "named_var_unregister";
    default: return nullptr;
  }
}

// Each service stands at its slot, in both builds: slot N at N address widths.
#define PANEL_CHECK_SLOT(service) \
  static_assert(offsetof(PanelServices, service) == service##_slot * sizeof(void*), #service " is off its slot");
static_assert(sizeof(PanelServices) == panel_service_slot_count * sizeof(void*));
PANEL_CHECK_SLOT(list_query)
PANEL_CHECK_SLOT(list_install)
PANEL_CHECK_SLOT(list_initialize)
PANEL_CHECK_SLOT(list_update)
PANEL_CHECK_SLOT(list_generate)
PANEL_CHECK_SLOT(list_draw)
PANEL_CHECK_SLOT(list_kill)
PANEL_CHECK_SLOT(mouse_install)
PANEL_CHECK_SLOT(mouse_register)
PANEL_CHECK_SLOT(mouse_unregister)
PANEL_CHECK_SLOT(named_var_register)
PANEL_CHECK_SLOT(named_var_unregister)
#undef PANEL_CHECK_SLOT

// For a host, not a module: puts the services of `Host` (static routines named as the slots) in
// their slots of `table`, leaving every other slot as the host filled it.
template <typename Host>
void put_provided_services(PanelServices& table) {
  table.list_query = Host::list_query;
  table.list_install = Host::list_install;
  table.list_initialize = Host::list_initialize;
  table.list_update = Host::list_update;
  table.list_generate = Host::list_generate;
  table.list_draw = Host::list_draw;
  table.list_kill = Host::list_kill;
  table.mouse_install = Host::mouse_install;
  table.mouse_register = Host::mouse_register;
  table.mouse_unregister = Host::mouse_unregister;
  table.named_var_register = Host::named_var_register;
  table.named_var_unregister = Host::named_var_unregister;
}
