#pragma once
// Reaching the host: the services address is read from ImportTable afresh for every call, so
// a table the host rebinds between two calls takes effect at the next one.
#include "frame/gauge_binding.h"
#include "panel/panel_services.h"

inline PanelServices* current_services() {
  return *reinterpret_cast<PanelServices* volatile*>(&ImportTable[0].address);
}

// The root element as the root-element variable holds it now.
inline StaticElement* current_root() { return *reinterpret_cast<StaticElement* volatile*>(&gauge_root); }

// The address of the host record that list_install left in the root static's host_ref, plus 4.
inline void* host_record_plus_4() {
  char* host_record = static_cast<char*>(*reinterpret_cast<void* volatile*>(&gauge_background.host_ref));
  return host_record + 4;
}
