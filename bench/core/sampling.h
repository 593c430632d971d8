#pragma once
// Sampling host variables into a gauge: for each variable with a token other than 0 the host
// writes the variable's value, calls the element's callback if it has one, and keeps the result
// as the value shown. String elements then get their text from their string callbacks.
#include <cstdint>
#include <map>
#include <vector>

#include "element_tree.h"
#include "host.h"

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

SampledValues sample_elements(const std::vector<ElementNode>& elements, const VariableValues& values);

// Calls each string element's string callback, through the host that owns its text buffer,
// with the value shown for its first variable.
void write_element_texts(Host& host, const std::vector<ElementNode>& elements, const SampledValues& values);

}  // namespace bench
