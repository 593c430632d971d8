#pragma once
// The seven lifecycle routines a GaugeHeader names, and the module's start and stop routines.
#include <cstdint>

#include "panel/calling_convention.h"

void GAUGE_CALL gauge_query();
void GAUGE_CALL gauge_install(uint32_t arg);
void GAUGE_CALL gauge_initialize();
void GAUGE_CALL gauge_update();
void GAUGE_CALL gauge_generate(uint32_t arg);
void GAUGE_CALL gauge_draw();
void GAUGE_CALL gauge_kill();

void GAUGE_CALL module_start();
void GAUGE_CALL module_stop();
