#include "fuel_needle_clamp.h"

double GAUGE_CALL fuel_needle_clamp(TokenVar* variable) {
  const double v = variable->value;
  if (v > 10000.0) return 10000.0;
  if (v < 0.0 || v != v) return 0.0;
  return v;
}
