#pragma once
#include "panel/element_header.h"

// Holds the fuel-flow value within the dial's 0 to 10,000 scale; a NaN shows as 0.
// The sampled value is left as the host wrote it.
double GAUGE_CALL fuel_needle_clamp(TokenVar* variable);
