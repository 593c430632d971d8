#include "gauges/ombrisk/itt_needle_clamp.h"

// A quiet comparison: a NaN passes without raising the invalid-operation exception, which a host
// may have unmasked.
double GAUGE_CALL itt_needle_clamp(TokenVar* variable) {
  if (__builtin_isgreater(variable->value, 16384.0)) variable->value = 16384.0;
  return variable->value;
}
