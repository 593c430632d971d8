#include "gauges/kestrune/pitch_clamp.h"

namespace {
constexpr double ladder_top = 43.0;
constexpr double ladder_bottom = -43.0;
}  // namespace

// Quiet comparisons: a NaN must not raise the invalid-operation exception, which a host may have
// unmasked.
double GAUGE_CALL pitch_clamp(TokenVar* variable) {
  const double v = variable->value;
  if (__builtin_isgreater(v, ladder_top)) return ladder_top;
  // "Not at or above" so that a NaN, which is unordered with everything, takes this branch.
  if (!__builtin_isgreaterequal(v, ladder_bottom)) return ladder_bottom;
  return v;
}
