#include "heading_tape_value.h"

namespace {
constexpr double tape_turn = 360.0;   // a full turn, the tape's span from N to N
constexpr double tape_floor = 0.0;    // the left-hand N
}  // namespace

double GAUGE_CALL heading_tape_value(TokenVar* variable) {
  // The difference is rounded to a double before it is compared: on x87 it would otherwise stay
  // in extended precision, and a heading a hair below 0 would compare above 360 and give 0.0.
  volatile double rounded = tape_turn - variable->value;
  const double r = rounded;
  // Written as "not at or above" so that a NaN, which fails every comparison, takes this branch.
  if (!(r >= tape_floor)) return tape_floor;
  if (r > tape_turn) return tape_floor;
  return r;
}
