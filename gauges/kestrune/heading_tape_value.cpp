#include "gauges/kestrune/heading_tape_value.h"

namespace {
constexpr double tape_turn = 360.0;  // a full turn, the tape's span from N to N
constexpr double tape_floor = 0.0;   // the left-hand N
}  // namespace

// Quiet comparisons throughout: a NaN must not raise the invalid-operation exception, which a
// host may have unmasked.
double GAUGE_CALL heading_tape_value(TokenVar* variable) {
  const double v = variable->value;
  // Beyond these bounds r lies outside 0 to 360 in every rounding mode, and 360 - v could
  // overflow for a v near the double's limit, so such a v (and a NaN) gives the floor at once.
  if (!__builtin_islessequal(v, 2 * tape_turn) || !__builtin_isgreaterequal(v, -tape_turn)) return tape_floor;
  // The difference is rounded to a double before it is compared: on x87 it would otherwise stay
  // in extended precision, and a heading a hair below 0 would compare above 360 and give 0.0.
  volatile double rounded = tape_turn - v;
  const double r = rounded;
  if (__builtin_isless(r, tape_floor)) return tape_floor;
  if (__builtin_isgreater(r, tape_turn)) return tape_floor;
  return r;
}
