#pragma once
// The records of module Ombrisk that its routines reach by name: the lighting cell, the two
// variants' icon and needle, and the two copies of the cell's name.
#include <cstdint>

#include "panel/icon_element.h"
#include "panel/needle_element.h"

// The cell published to the panel as "itt2_on"; the host's named-variable service writes it.
extern int32_t itt2_on_cell;

extern IconElement icon_a;
extern IconElement icon_b;
extern NeedleElement needle_a;
extern NeedleElement needle_b;

// The same characters twice, at two addresses: one is given at registration, the other at
// withdrawal, so the host must match the name by its characters.
extern char itt2_on_register_name[8];
extern char itt2_on_unregister_name[8];
