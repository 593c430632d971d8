// gauge_update for gauges with no work of their own before the list update.
#include "frame/gauge_routines.h"
#include "frame/service_calls.h"

void GAUGE_CALL gauge_update() { current_services()->list_update(current_root()); }
