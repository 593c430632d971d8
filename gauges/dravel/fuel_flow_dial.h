#pragma once
// The fuel-flow dial's scale, stated once: for each numbered mark (0, 2.5, 5 and 10 thousand
// pounds per hour) the point at the mark's outer end, in the dial bitmap's pixels, where the
// needle aims at that value. The needle's dial table holds these points and the art tool draws
// the numbered marks out to them.
#include <cstdint>

#include "panel/needle_element.h"

inline constexpr uint32_t fuel_flow_dial_count = 4;

struct FuelFlowDialTable {
  DialPoint points[fuel_flow_dial_count];
};

inline constexpr FuelFlowDialTable fuel_flow_dial_table = {{
    {.x = 41, .y = 178, .value = 0.0, .host_tail = {}},
    {.x = 119, .y = 47, .value = 2500.0, .host_tail = {}},
    {.x = 246, .y = 93, .value = 5000.0, .host_tail = {}},
    {.x = 241, .y = 221, .value = 10000.0, .host_tail = {}},
}};
