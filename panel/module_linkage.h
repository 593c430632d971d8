#pragma once
// The two records a module exports: Linkage (its start and stop routines and its gauge list)
// and ImportTable (where the host writes the address of its services table).
#include <cstdint>

#include "panel/calling_convention.h"
#include "panel/record_layout.h"

PANEL_RECORDS_BEGIN

struct GaugeHeader;
struct PanelServices;

using ModuleRoutine = void(GAUGE_CALL*)();

inline constexpr uint32_t module_linkage_version = 0x13;
inline constexpr uint32_t panel_services_import_id = 0x0F;

struct ModuleLinkage {
  uint32_t version;
  ModuleRoutine module_init;
  ModuleRoutine module_deinit;
  uint32_t reserved[3];
  GaugeHeader* gauges[2];  // the module's one gauge, then null
};

struct ImportEntry {
  uint32_t id;  // 0 ends the table
  PanelServices* address;
};

PANEL_RECORDS_END

// The host's layout of the records above, field by field (panel/record_layout.h).
#define PANEL_MODULE_LINKAGE_LAYOUT(RECORD, FIELD) \
  RECORD(ModuleLinkage, 32)                        \
  FIELD(ModuleLinkage, version, 0)                 \
  FIELD(ModuleLinkage, module_init, 4)             \
  FIELD(ModuleLinkage, module_deinit, 8)           \
  FIELD(ModuleLinkage, reserved, 12)               \
  FIELD(ModuleLinkage, gauges, 24)
PANEL_CHECK_LAYOUT(PANEL_MODULE_LINKAGE_LAYOUT)

#define PANEL_IMPORT_ENTRY_LAYOUT(RECORD, FIELD) \
  RECORD(ImportEntry, 8)                         \
  FIELD(ImportEntry, id, 0)                      \
  FIELD(ImportEntry, address, 4)
PANEL_CHECK_LAYOUT(PANEL_IMPORT_ENTRY_LAYOUT)
