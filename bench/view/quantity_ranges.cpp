#include "bench/view/quantity_ranges.h"

#include <array>

namespace bench::serve {

namespace {

struct TokenRange {
  int32_t token;
  QuantityRange range;
};

// The readouts' ranges are their fields': the widest values they show before they hold at a limit.
constexpr std::array known_ranges{
    TokenRange{61, {-999.0, 9999.0}},
    TokenRange{73, {-9999.0, 99999.0}},
    TokenRange{78, {-90.0, 90.0}},
    TokenRange{80, {-180.0, 180.0}},
    TokenRange{83, {0.0, 360.0}},
    TokenRange{138, {0.0, 10000.0}},
    TokenRange{144, {0.0, 16384.0}},
};

}  // namespace

std::optional<QuantityRange> quantity_range(int32_t token) {
  for (const TokenRange& q : known_ranges)
    if (q.token == token) return q.range;
  return std::nullopt;
}

}  // namespace bench::serve
