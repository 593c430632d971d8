#pragma once
#include "panel/element_header.h"

// The value callback of both readouts: the sampled value, unchanged, NaN included.
double GAUGE_CALL readout_value(TokenVar* variable);
