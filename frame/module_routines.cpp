// The module's start and stop routines: there is nothing to set up or tear down. They are two
// routines with distinct addresses; a module that names one in both slots uses module_start.
#include "frame/gauge_routines.h"

void GAUGE_CALL module_start() {}

void GAUGE_CALL module_stop() {}
