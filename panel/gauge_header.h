/*
 * Lays out the record through which a host reaches a gauge: routines to call, and the variable
 * that leads to the root element. On win32 the closing layout list holds the struct to 88 bytes,
 * twelve 4-byte fields and then ten words, so a field moved or widened stops that build.
 */
#pragma once
// The header by which a gauge presents its name, its element tree and its seven routines.
#include <cstdint>

#include "panel/calling_convention.h"
#include "panel/record_layout.h"

PANEL_RECORDS_BEGIN

struct StaticElement;

using GaugeRoutine = void(GAUGE_CALL*)();
using GaugeRoutineWithArg = void(GAUGE_CALL*)(uint32_t arg);

inline constexpr uint32_t gauge_header_version = 610;

struct GaugeHeader {
  uint32_t version;
  const char* gauge_name;
  // One step further than a StaticElement*: a reader follows it twice to reach the element.
  StaticElement** root_var;  // the root-element variable
  GaugeRoutine gauge_query;
  // Like gauge_generate, takes one word. Under __stdcall the callee pops it, so a routine of the
  // other type here would unbalance the caller's stack.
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

// The host's layout of the records above, field by field (panel/record_layout.h).
#define PANEL_GAUGE_HEADER_LAYOUT(RECORD, FIELD) \
  RECORD(GaugeHeader, 88)                        \
  FIELD(GaugeHeader, version, 0)                 \
  FIELD(GaugeHeader, gauge_name, 4)              \
  FIELD(GaugeHeader, root_var, 8)                \
  FIELD(GaugeHeader, gauge_query, 12)            \
  FIELD(GaugeHeader, gauge_install, 16)          \
  FIELD(GaugeHeader, gauge_initialize, 20)       \
  FIELD(GaugeHeader, gauge_update, 24)           \
  FIELD(GaugeHeader, gauge_generate, 28)         \
  FIELD(GaugeHeader, gauge_draw, 32)             \
  FIELD(GaugeHeader, gauge_kill, 36)             \
  FIELD(GaugeHeader, reserved, 40)               \
  FIELD(GaugeHeader, nominal_size, 44)           \
  FIELD(GaugeHeader, host_words, 48)
PANEL_CHECK_LAYOUT(PANEL_GAUGE_HEADER_LAYOUT)
