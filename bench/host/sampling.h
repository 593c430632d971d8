#pragma once
// Sampling host variables into a gauge: for each variable with a token other than 0 the host
// writes the variable's value, calls the element's callback if it has one, and keeps the result
// as the value shown. String elements then get their text from their string callbacks.
#include <vector>

#include "bench/file/element_tree.h"
#include "bench/file/sampled_values.h"
#include "bench/host/host.h"

namespace bench {

SampledValues sample_elements(const std::vector<ElementNode>& elements, const VariableValues& values);

// Calls each string element's string callback, through the host that owns its text buffer,
// with the value shown for its first variable.
void write_element_texts(Host& host, const std::vector<ElementNode>& elements, const SampledValues& values);

}  // namespace bench
