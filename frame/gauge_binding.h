#pragma once
// The records each module defines under these names. The frame's routines reach the gauge
// through them, so one set of routines serves every module.
#include "panel/gauge_header.h"
#include "panel/module_linkage.h"
#include "panel/mouse_rect.h"
#include "panel/static_element.h"

// The two exported records; natively every other symbol of a module stays hidden.
#if PANEL_WIN32_LAYOUT
#define MODULE_EXPORT
#else
#define MODULE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" MODULE_EXPORT ModuleLinkage Linkage;
extern "C" MODULE_EXPORT ImportEntry ImportTable[2];

extern GaugeHeader gauge_header;
extern StaticElement* gauge_root;       // the root-element variable
extern StaticElement gauge_background;  // the root static, which the install routine reads directly
extern MouseRect gauge_mouse_list[3];   // defined only by gauges with a mouse list
