/*
 * Turns a value into a needle direction by finding the dial points around it and interpolating
 * between their angles.
 */
#include "bench/draw/needle_direction.h"

#include <cmath>
#include <numbers>

namespace bench {

double screen_angle(double from_x, double from_y, double to_x, double to_y) {
  return std::atan2(to_y - from_y, to_x - from_x);
}

namespace {

double point_angle(const DialPoint& p, ElementPoint pivot) { return screen_angle(pivot.x, pivot.y, p.x, p.y); }

}  // namespace

double needle_angle(const DialPoint* table, uint32_t count, ElementPoint pivot, double value) {
  // Negated so that NaN is caught here too. Past both tests the value lies below the last point's,
  // so the search stops inside the table.
  if (!(value > table[0].value)) return point_angle(table[0], pivot);
  if (value >= table[count - 1].value) return point_angle(table[count - 1], pivot);
  uint32_t i = 0;
  while (!(value < table[i + 1].value)) ++i;
  const DialPoint& lo = table[i];
  const DialPoint& hi = table[i + 1];
  const double from = point_angle(lo, pivot);
  constexpr double turn = 2 * std::numbers::pi;
  double step = std::fmod(point_angle(hi, pivot) - from, turn);
  // From 170 to -170 degrees the difference is -340, which becomes 20 clockwise.
  if (step < 0) step += turn;
  const double t = (value - lo.value) / (hi.value - lo.value);
  return from + t * step;
}

}  // namespace bench
