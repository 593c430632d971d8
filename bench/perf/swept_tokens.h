#pragma once
// What the benchmarks sweep: every token a gauge reads, over the range the token table gives it
// and a tenth of that beyond each end, so that the gauges' holds at the ends of their scales are
// drawn too. The ranges are the table's, never restated here.
#include <cstdint>
#include <string_view>
#include <vector>

#include "bench/view/token_table.h"

namespace bench::perf {

struct SweptToken {
  int32_t token;
  double from, to;
  // The value at `t` of the way along the sweep (0 to 1).
  double at(double t) const { return from + t * (to - from); }
};

inline std::vector<SweptToken> swept_tokens(std::string_view gauge = {}) {
  std::vector<SweptToken> swept;
  for (const TokenInfo& info : token_table()) {
    if (!gauge.empty() && info.gauge != gauge) continue;
    const double beyond = (info.high - info.low) / 10;
    swept.push_back({info.token, info.low - beyond, info.high + beyond});
  }
  return swept;
}

}  // namespace bench::perf
