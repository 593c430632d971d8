#pragma once
#include "panel/element_header.h"

// Holds the turbine temperature at or below the dial's last value, 16,384, writing the held value
// back into the variable; there is no lower bound, and a NaN passes unchanged.
double GAUGE_CALL itt_needle_clamp(TokenVar* variable);
