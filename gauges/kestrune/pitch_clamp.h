#pragma once
#include "panel/element_header.h"

// Holds the pitch ladder's vertical value between -43 and 43, just beyond its last rungs (30).
// A NaN gives -43. The sampled value is left as the host wrote it.
double GAUGE_CALL pitch_clamp(TokenVar* variable);
