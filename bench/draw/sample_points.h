#pragma once
// The turned blit's sample points in 16.16 fixed point, as pixman keeps them: a double rounded
// to it, and the span of a row's pixels whose sample points lie between two limits on one axis.
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace bench {

inline constexpr int64_t fixed_one = 65536;  // 16.16 fixed point

// v in 16.16 fixed point, rounded half away from zero as llround does, without its call (the
// product and its fraction are exact below 2^52; values beyond 2^62 are held there, and refused
// later as steps far too large).
inline int64_t to_fixed(double v) {
  constexpr double limit = 0x1p62;
  const double scaled = v * fixed_one;
  if (!(std::abs(scaled) < limit)) return scaled > 0 ? int64_t{1} << 62 : -(int64_t{1} << 62);
  auto whole = static_cast<int64_t>(scaled);  // toward zero
  const double fraction = scaled - static_cast<double>(whole);
  whole += (fraction >= 0.5) - (fraction <= -0.5);
  return whole;
}

// A step between the sample points of neighbouring pixels on one axis, with its inverse.
struct AxisStep {
  explicit AxisStep(int64_t s) : step(s), inverse(s ? 1.0 / static_cast<double>(s) : 0.0) {}
  int64_t step;
  double inverse;
};

// Narrows [begin, end) to the pixels k of a row for which lo <= a + k * step <= hi: each end
// estimated with the step's inverse, then settled exactly in integers (the estimate is off by one
// at most, as the terms are far below 2^53).
[[gnu::always_inline]] inline void keep_inside(int64_t a, const AxisStep& axis, int64_t lo, int64_t hi, int64_t* begin,
                                               int64_t* end) {
  const int64_t step = axis.step;
  const auto at_least_lo = [&](int64_t k) { return a + k * step >= lo; };
  const auto at_most_hi = [&](int64_t k) { return a + k * step <= hi; };
  if (step == 0) {
    if (!at_least_lo(0) || !at_most_hi(0)) *end = *begin;
    return;
  }
  // The first pixel past the lower limit, and the last before the upper one, of the row's axis.
  const double from = static_cast<double>(lo - a) * axis.inverse, to = static_cast<double>(hi - a) * axis.inverse;
  const auto up = [](double v) {
    const auto k = static_cast<int64_t>(v);
    return k + (v > static_cast<double>(k));
  };
  const auto down = [](double v) {
    const auto k = static_cast<int64_t>(v);
    return k - (v < static_cast<double>(k));
  };
  int64_t b, e;
  if (step > 0) {
    b = up(from), e = down(to) + 1;
    while (!at_least_lo(b)) ++b;
    while (at_least_lo(b - 1)) --b;
    while (!at_most_hi(e - 1)) --e;
    while (at_most_hi(e)) ++e;
  } else {
    b = up(to), e = down(from) + 1;
    while (!at_most_hi(b)) ++b;
    while (at_most_hi(b - 1)) --b;
    while (!at_least_lo(e - 1)) --e;
    while (at_least_lo(e)) ++e;
  }
  *begin = std::max(*begin, b);
  *end = std::max(std::min(*end, e), *begin);
}

}  // namespace bench
