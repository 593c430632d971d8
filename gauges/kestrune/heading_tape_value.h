#pragma once
#include "panel/element_header.h"

// Turns a heading h into the tape's offset from its left-hand N, 360 - h. Headings outside 0 to
// 360, and a NaN, give 0.0 (the left-hand N); they are not wrapped into the circle.
// The sampled value is left as the host wrote it.
double GAUGE_CALL heading_tape_value(TokenVar* variable);
