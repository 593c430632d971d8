#include "quantity_ranges.h"

#include <array>

namespace bench::serve {

namespace {

struct TokenQuantity {
  int32_t token;
  QuantityRange range;
};

// The readouts' ranges are their fields': the widest values they show before they hold at a limit.
constexpr std::array known_quantities{
    TokenQuantity{61, {"left readout", -999.0, 9999.0}},
    TokenQuantity{73, {"right readout", -9999.0, 99999.0}},
    TokenQuantity{78, {"pitch, degrees", -90.0, 90.0}},
    TokenQuantity{80, {"bank, degrees", -180.0, 180.0}},
    TokenQuantity{83, {"heading, degrees", 0.0, 360.0}},
    TokenQuantity{138, {"fuel flow, pounds per hour", 0.0, 10000.0}},
    TokenQuantity{144, {"turbine temperature", 0.0, 16384.0}},
};

}  // namespace

std::optional<QuantityRange> quantity_range(int32_t token) {
  for (const TokenQuantity& q : known_quantities)
    if (q.token == token) return q.range;
  return std::nullopt;
}

}  // namespace bench::serve
