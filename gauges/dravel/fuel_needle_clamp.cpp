#include "gauges/dravel/fuel_needle_clamp.h"

// Quiet comparisons throughout: a NaN must not raise the invalid-operation exception, which a
// host may have unmasked.
double GAUGE_CALL fuel_needle_clamp(TokenVar* variable) {
  const double v = variable->value;
  if (__builtin_isgreater(v, 10000.0)) return 10000.0;
  if (__builtin_isless(v, 0.0) || __builtin_isunordered(v, v)) return 0.0;
  return v;
}
