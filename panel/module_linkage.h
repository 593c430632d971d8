#pragma once
// The two records a module exports: Linkage (its start and stop routines and its gauge list)
// and ImportTable (where the host writes the address of its services table).
#include <cstdint>

#include "panel/calling_convention.h"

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

PANEL_SIZE(ModuleLinkage, 32);
PANEL_OFFSET(ModuleLinkage, version, 0);
PANEL_OFFSET(ModuleLinkage, module_init, 4);
PANEL_OFFSET(ModuleLinkage, module_deinit, 8);
PANEL_OFFSET(ModuleLinkage, reserved, 12);
PANEL_OFFSET(ModuleLinkage, gauges, 24);
PANEL_SIZE(ImportEntry, 8);
PANEL_OFFSET(ImportEntry, id, 0);
PANEL_OFFSET(ImportEntry, address, 4);
