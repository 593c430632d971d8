#pragma once
// The header by which a gauge presents its name, its element tree and its seven routines.
#include <cstdint>

#include "panel/calling_convention.h"

PANEL_RECORDS_BEGIN

struct StaticElement;

using GaugeRoutine = void(GAUGE_CALL*)();
using GaugeRoutineWithArg = void(GAUGE_CALL*)(uint32_t arg);

inline constexpr uint32_t gauge_header_version = 610;

struct GaugeHeader {
  uint32_t version;
  const char* gauge_name;
  StaticElement** root_var;  // the root-element variable
  GaugeRoutine gauge_query;
  GaugeRoutineWithArg gauge_install;
  GaugeRoutine gauge_initialize;
  GaugeRoutine gauge_update;
  GaugeRoutineWithArg gauge_generate;
  GaugeRoutine gauge_draw;
  GaugeRoutine gauge_kill;
  uint32_t reserved;
  uint32_t nominal_size;
  uint32_t host_words[10];
};

PANEL_RECORDS_END

PANEL_SIZE(GaugeHeader, 88);
PANEL_OFFSET(GaugeHeader, version, 0);
PANEL_OFFSET(GaugeHeader, gauge_name, 4);
PANEL_OFFSET(GaugeHeader, root_var, 8);
PANEL_OFFSET(GaugeHeader, gauge_query, 12);
PANEL_OFFSET(GaugeHeader, gauge_install, 16);
PANEL_OFFSET(GaugeHeader, gauge_initialize, 20);
PANEL_OFFSET(GaugeHeader, gauge_update, 24);
PANEL_OFFSET(GaugeHeader, gauge_generate, 28);
PANEL_OFFSET(GaugeHeader, gauge_draw, 32);
PANEL_OFFSET(GaugeHeader, gauge_kill, 36);
PANEL_OFFSET(GaugeHeader, reserved, 40);
PANEL_OFFSET(GaugeHeader, nominal_size, 44);
PANEL_OFFSET(GaugeHeader, host_words, 48);
