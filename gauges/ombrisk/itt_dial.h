#pragma once
// The turbine-temperature dial's scale, stated once: where the needle aims for each of thirteen
// values, from 0 to 16,384, in the dial face's pixels, just outside the face's marks. Both
// needles' dial tables hold these points, and the art tool draws the face's marks toward them.
#include <cstdint>

#include "panel/needle_element.h"

inline constexpr uint32_t itt_dial_count = 13;

struct IttDialTable {
  DialPoint points[itt_dial_count];
};

inline constexpr IttDialTable itt_dial_table = {{
    {.x = 60, .y = 213, .value = 0.0, .host_tail = {}},
    {.x = 44, .y = 196, .value = 910.0, .host_tail = {}},
    {.x = 26, .y = 164, .value = 1820.0, .host_tail = {}},
    {.x = 21, .y = 128, .value = 2730.0, .host_tail = {}},
    {.x = 23, .y = 100, .value = 3640.0, .host_tail = {}},
    {.x = 33, .y = 77, .value = 4550.0, .host_tail = {}},
    {.x = 49, .y = 54, .value = 6522.0, .host_tail = {}},
    {.x = 68, .y = 38, .value = 8494.0, .host_tail = {}},
    {.x = 96, .y = 24, .value = 10466.0, .host_tail = {}},
    {.x = 127, .y = 20, .value = 12438.0, .host_tail = {}},
    {.x = 158, .y = 25, .value = 14410.0, .host_tail = {}},
    {.x = 187, .y = 38, .value = 15390.0, .host_tail = {}},
    {.x = 192, .y = 48, .value = 16384.0, .host_tail = {}},
}};
