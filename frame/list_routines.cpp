// The routines that hand one call to the matching element-list service, the same in every gauge.
#include "frame/gauge_routines.h"
#include "frame/service_calls.h"

void GAUGE_CALL gauge_query() {
  // Only this routine goes through the header's root_var, so a host that moves it moves query alone.
  StaticElement** root_var = *reinterpret_cast<StaticElement** volatile*>(&gauge_header.root_var);
  StaticElement* root = *reinterpret_cast<StaticElement* volatile*>(root_var);
  current_services()->list_query(root);
}

void GAUGE_CALL gauge_initialize() { current_services()->list_initialize(current_root()); }

void GAUGE_CALL gauge_generate(uint32_t arg) { current_services()->list_generate(current_root(), arg); }

void GAUGE_CALL gauge_draw() { current_services()->list_draw(current_root()); }
