// Install and kill for gauges with a mouse list: the list is handed over after the element list
// and withdrawn before it.
#include "frame/gauge_routines.h"
#include "frame/service_calls.h"

void GAUGE_CALL gauge_install(uint32_t arg) {
  current_services()->list_install(current_root(), arg);
  current_services()->mouse_install(gauge_mouse_list, &gauge_header, host_record_plus_4());
  current_services()->mouse_register(gauge_mouse_list, &gauge_header);
}

void GAUGE_CALL gauge_kill() {
  current_services()->mouse_unregister(gauge_mouse_list, &gauge_header);
  current_services()->list_kill(current_root());
}
