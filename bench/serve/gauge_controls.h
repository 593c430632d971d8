#pragma once
// What the live view offers for one gauge: a control per host variable its elements read, with
// the range a slider spans, and one per named cell the gauge registers.
#include <cstdint>
#include <string>
#include <vector>

#include "bench/view/gauge_view.h"

namespace bench::serve {

struct TokenControl {
  int32_t token = 0;
  std::string label;  // what the variable means, or the elements that read it
  double low = 0.0, high = 0.0;
};

struct GaugeControls {
  std::string gauge_name;
  int width = 0, height = 0;
  std::vector<TokenControl> tokens;  // in the order the host samples them, each token once
  std::vector<std::string> cells;
};

// A needle's slider spans its dial table; other variables the range of the quantity they carry.
GaugeControls gauge_controls(cli::GaugeView& view);

}  // namespace bench::serve
