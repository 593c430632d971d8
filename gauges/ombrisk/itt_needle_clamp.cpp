#include "itt_needle_clamp.h"

double GAUGE_CALL itt_needle_clamp(TokenVar* variable) {
  if (variable->value > 16384.0) variable->value = 16384.0;
  return variable->value;
}
