#pragma once
// The values a gauge's variables took at one sampling, as the host that sampled them reports
// them: the types both the in-process host and the gauge host's client fill, and drawing reads.
#include <cstdint>
#include <map>

#include "panel/element_header.h"

namespace bench {

struct SampledVariable {
  double sampled = 0.0;  // what the host wrote into value
  double shown = 0.0;    // the callback's result, or the sampled value where there is none
};

struct SampledValues {
  std::map<const TokenVar*, SampledVariable> by_variable;
  // The value shown for a variable; 0.0 for one that was not sampled (token 0).
  double shown(const TokenVar* variable) const;
};

// Host variable values by token; a token with no value set samples as 0.0.
using VariableValues = std::map<int32_t, double>;

}  // namespace bench
