#pragma once
// The lighting switch: shows one of the gauge's two lighting variants by giving image-flag bit
// 30 (leave undrawn) to both members of the other.
#include <cstdint>

#include "panel/element_header.h"

struct LightingVariant {
  ElementHeader* needle;
  ElementHeader* icon;
};

// Reads the cell once: exactly 1 shows variant B and hides variant A; any other value shows A and
// hides B. The shown variant's needle and icon are cleared first, then the hidden variant's needle
// and icon are set, each by rewriting its flags word with bit 30 alone changed.
void lighting_switch(const int32_t* cell, LightingVariant variant_a, LightingVariant variant_b);
