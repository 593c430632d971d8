#pragma once
#include "panel/calling_convention.h"

// The right readout's string callback: writes the value into the right readout's buffer as five
// characters and a zero byte (readout_text.h) and returns the value as received.
double GAUGE_CALL right_readout_text(double value);
