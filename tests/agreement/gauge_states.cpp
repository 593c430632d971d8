/*
 * Builds the input states in which the two builds of each gauge are compared. Each gauge has a
 * builder that turns plain numbers into states of one variable, through add_values and one, and
 * then adds the cases that need more: several variables at once, named cells, night, or a
 * signalling NaN. The order of the lists matters, since the tests feed them in turn to a gauge
 * that stays open.
 */
#include "tests/agreement/gauge_states.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

double signalling_nan() {
  // All exponent bits are set, the quiet bit is clear and the mantissa is 1; a zero mantissa would
  // make this an infinity.
  const uint64_t bits = 0x7FF0000000000001ull;
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

std::string number_label(double v) {
  // C libraries may print a NaN with a sign or a payload, so it gets one fixed label.
  if (std::isnan(v)) return "nan";
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// For example, one(138, 4800) sets variable 138 alone and is labelled "138=4800".
GaugeState one(int32_t token, double value) {
  GaugeState s{std::to_string(token) + "=" + number_label(value), {{token, value}}, {}, false, false};
  return s;
}

// The values every variable meets: not numbers, infinities, zeros of both signs, the smallest
// and largest doubles, and whole numbers beyond 32 bits.
std::vector<double> hostile_values() {
  // The last two lie just outside 32 bits: 4294967296.5 is 2^32 plus a half, and -2147483649 is
  // one below the smallest int32_t.
  return {nan_value,
          infinity,
          -infinity,
          0.0,
          -0.0,
          std::numeric_limits<double>::denorm_min(),
          std::numeric_limits<double>::max(),
          -std::numeric_limits<double>::max(),
          4294967296.5,
          -2147483649.0};
}

void add_values(std::vector<GaugeState>& states, int32_t token, const std::vector<double>& values) {
  for (double v : values) states.push_back(one(token, v));
}

// Each dial point, the midpoints between neighbours, and values just beyond both ends.
std::vector<double> dial_values(const std::vector<double>& points) {
  // The points must be ascending and not empty, and the last one positive, or doubling it would
  // not pass the end. From 0, 2500, 5000, 10000 come the midpoints 1250, 3750 and 7500, then -0.5,
  // -1000, 10000.5 and 20000.
  std::vector<double> values = points;
  for (size_t i = 1; i < points.size(); ++i) values.push_back((points[i - 1] + points[i]) / 2);
  values.push_back(points.front() - 0.5);
  values.push_back(points.front() - 1000);
  values.push_back(points.back() + 0.5);
  values.push_back(points.back() * 2);
  return values;
}

GaugeStates dravel() {
  GaugeStates g{"Dravel", "Dravel.dll", {}};
  add_values(g.states, 138, dial_values({0, 2500, 5000, 10000}));
  add_values(g.states, 138, hostile_values());
  GaugeState s = one(138, signalling_nan());
  // Without this flag the value comparison would also demand equal quiet bits.
  s.signalling_nan = true;
  g.states.push_back(s);
  for (GaugeState night : {one(138, 4800), one(138, 10000)}) {
    night.night = true;
    night.label += " night";
    g.states.push_back(night);
  }
  return g;
}

GaugeStates kestrune() {
  GaugeStates g{"Kestrune", "Kestrune.dll", {}};
  // The left readout (four characters) and the right one (five): at, inside and past the limits.
  add_values(g.states, 61, {0, 87.9, -87.9, 9999, 9999.99, 10000, -999, -999.99, -1000, 0.5, -0.5});
  add_values(g.states, 73, {0, 12345.6, 99999, 99999.99, 100000, -9999, -9999.99, -10000, 1e10});
  add_values(g.states, 61, hostile_values());
  add_values(g.states, 73, hostile_values());
  // Pitch, bank and heading, alone and together.
  add_values(g.states, 78, {-90, -45, -10, 0, 10, 45, 90, 120});
  add_values(g.states, 80, {-180, -60, -30, 0, 30, 60, 180});
  add_values(g.states, 83, {0, 90, 179.5, 271.5, 359.9, 360, 720, -10});
  add_values(g.states, 78, {nan_value, infinity, -infinity});
  add_values(g.states, 80, {nan_value, infinity});
  add_values(g.states, 83, {nan_value, -infinity});
  const struct {
    double pitch, bank, heading, left, right;
  } attitudes[] = {{10, 30, 90, 87.9, 12345}, {-20, -45, 271.5, -500, -9999}, {5, 15, 359, 9999.5, 99999.5}};
  // Each attitude sets five variables in one state, though the label names only three. push_back
  // copies, so changing s afterwards makes the night twin without touching the day state.
  for (const auto& a : attitudes) {
    GaugeState s{
        "pitch " + number_label(a.pitch) + " bank " + number_label(a.bank) + " heading " + number_label(a.heading),
        {{78, a.pitch}, {80, a.bank}, {83, a.heading}, {61, a.left}, {73, a.right}},
        {},
        false,
        false};
    g.states.push_back(s);
    s.night = true;
    s.label += " night";
    g.states.push_back(s);
  }
  GaugeState s = one(61, signalling_nan());
  s.signalling_nan = true;
  g.states.push_back(s);
  return g;
}

GaugeStates ombrisk() {
  GaugeStates g{"Ombrisk", "Ombrisk.gau", {}};
  std::vector<GaugeState> base;
  add_values(base, 144, dial_values({0, 910, 1820, 2730, 3640, 4550, 6522, 8494, 10466, 12438, 14410, 15390, 16384}));
  add_values(base, 144, hostile_values());
  // The 39 base states, 29 from the dial and 10 hostile, are repeated for each cell value, giving
  // 156. The values 2 and -1 show how the lighting switch treats a cell that is neither 0 nor 1.
  for (int32_t lit : {0, 1, 2, -1}) {
    for (GaugeState s : base) {
      s.named = {{"itt2_on", lit}};
      s.label += " itt2_on=" + std::to_string(lit);
      g.states.push_back(s);
    }
  }
  for (int32_t lit : {0, 1}) {
    GaugeState s = one(144, 8000);
    s.named = {{"itt2_on", lit}};
    s.night = true;
    s.label += " itt2_on=" + std::to_string(lit) + " night";
    g.states.push_back(s);
  }
  return g;
}

}  // namespace

std::vector<GaugeStates> all_gauge_states() { return {dravel(), kestrune(), ombrisk()}; }
