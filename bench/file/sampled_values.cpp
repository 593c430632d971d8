/*
 * Looks values up by the variable's address, without inserting missing ones.
 */
#include "bench/file/sampled_values.h"

namespace bench {

double SampledValues::shown(const TokenVar* variable) const {
  auto it = by_variable.find(variable);
  return it == by_variable.end() ? 0.0 : it->second.shown;
}

}  // namespace bench
