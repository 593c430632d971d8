/*
 * Hands on the sampled value unaltered, leaving limits and NaN to write_readout_text.
 */
#include "gauges/kestrune/readout_value.h"

double GAUGE_CALL readout_value(TokenVar* variable) { return variable->value; }
