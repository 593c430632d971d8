#pragma once
#include "panel/calling_convention.h"

// The left readout's string callback: writes the value into the left readout's buffer as four
// characters and a zero byte (readout_text.h) and returns the value as received.
double GAUGE_CALL left_readout_text(double value);
