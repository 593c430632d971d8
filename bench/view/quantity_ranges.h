#pragma once
// The range of the quantity a host variable carries, for the variables the gauges read other
// than through a needle (whose dial table gives its range); what each quantity is, is the token
// table's (token_quantities.h).
#include <cstdint>
#include <optional>
#include <string>

namespace bench::serve {

struct QuantityRange {
  double low, high;
};

std::optional<QuantityRange> quantity_range(int32_t token);

}  // namespace bench::serve
