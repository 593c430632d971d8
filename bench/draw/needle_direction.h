#pragma once
// Which way a needle points for a value: linearly in angle between the directions, seen from
// the pivot, of the two dial points whose values enclose it; held at the first point below the
// table (and for a value that is not a number) and at the last point above it.
#include <cstdint>

#include "panel/needle_element.h"

namespace bench {

// The angle of the direction from the pivot to a point, in radians, in screen terms: 0 along
// +x, growing clockwise (y grows downward).
double screen_angle(double from_x, double from_y, double to_x, double to_y);

// The needle's direction in radians (as screen_angle) for a value. Each step between
// neighbouring points is taken clockwise, as rising values turn every needle here, and less
// than one full turn. `count` must be at least 1.
double needle_angle(const DialPoint* table, uint32_t count, ElementPoint pivot, double value);

}  // namespace bench
