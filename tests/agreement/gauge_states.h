#pragma once
// The states each gauge is compared in: every dial point, values between and beyond them, NaN,
// infinities, the readouts at and past their limits, several attitudes and headings, both
// settings of the lighting cell, day and night.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bench/host/sampling.h"

struct GaugeState {
  std::string label;  // e.g. "138=2500"
  bench::VariableValues variables;
  std::vector<std::pair<std::string, int32_t>> named;
  bool night = false;
  // A signalling NaN comes back quieted from the x87 unit of the win32 build: values are then
  // compared with the quiet bit set on both sides.
  bool signalling_nan = false;
};

struct GaugeStates {
  std::string module;      // "Dravel"
  std::string win32_file;  // "Dravel.dll"
  std::vector<GaugeState> states;
};

std::vector<GaugeStates> all_gauge_states();
