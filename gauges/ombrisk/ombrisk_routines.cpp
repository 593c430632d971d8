// Install, update and kill of the turbine-temperature gauge: the named cell is registered after
// the element list is installed and withdrawn after it is killed; every update first switches the
// lighting variant. The other four routines are the frame's.
#include "frame/gauge_routines.h"
#include "frame/service_calls.h"
#include "gauges/ombrisk/lighting_switch.h"
#include "gauges/ombrisk/ombrisk_records.h"

void GAUGE_CALL gauge_install(uint32_t arg) {
  current_services()->list_install(current_root(), arg);
  current_services()->named_var_register(&itt2_on_cell, 19, itt2_on_register_name);
}

void GAUGE_CALL gauge_update() {
  lighting_switch(&itt2_on_cell, {.needle = &needle_a.head, .icon = &icon_a.head},
                  {.needle = &needle_b.head, .icon = &icon_b.head});
  current_services()->list_update(current_root());
}

void GAUGE_CALL gauge_kill() {
  current_services()->list_kill(current_root());
  current_services()->named_var_unregister(itt2_on_unregister_name);
}
