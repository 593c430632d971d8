#include "pitch_clamp.h"

namespace {
constexpr double ladder_top = 43.0;
constexpr double ladder_bottom = -43.0;
}  // namespace

double GAUGE_CALL pitch_clamp(TokenVar* variable) {
  const double v = variable->value;
  if (v > ladder_top) return ladder_top;
  // Written as "not at or above" so that a NaN, which fails every comparison, takes this branch.
  if (!(v >= ladder_bottom)) return ladder_bottom;
  return v;
}
