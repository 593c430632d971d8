#pragma once
// What the live view offers for one gauge: a control per host variable its elements read, with
// the range a slider spans, and one per named cell the gauge registers.
#include <cstdint>
#include <string>
#include <vector>

#include "bench/view/gauge_view.h"

namespace bench::serve {

// What the gauge shows for a value, where the unit alone does not tell it.
struct TokenReading {
  enum class Kind { none, dial, readout } kind = Kind::none;
  // A dial: the values at its labelled marks, as (value, label) in rising order.
  std::vector<std::pair<double, std::string>> marks;
  // A readout: the whole numbers its field holds, and its width in characters.
  double lowest = 0.0, highest = 0.0;
  int width = 0;
};

struct TokenControl {
  int32_t token = 0;
  std::string label;  // what the variable means, or the elements that read it
  std::string unit;   // the quantity's unit, or how the host counts it
  double low = 0.0, high = 0.0;
  TokenReading reading;
};

struct GaugeControls {
  std::string gauge_name;
  int width = 0, height = 0;
  std::vector<TokenControl> tokens;  // in the order the host samples them, each token once
  std::vector<std::string> cells;
};

// A needle's slider spans its dial table; other variables the range of the quantity they carry.
GaugeControls gauge_controls(cli::GaugeView& view);

// A token of a panel, once, with the gauges that read it: one value for them all, on a slider
// that spans every reader's range.
struct PanelToken {
  TokenControl control;
  std::vector<size_t> readers;  // the gauges' numbers, rising
};
// Every token the gauges read, in the order they first read them.
std::vector<PanelToken> panel_tokens(const std::vector<GaugeControls>& gauges);

}  // namespace bench::serve
