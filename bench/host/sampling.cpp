/*
 * Works in two passes: sampling records a sampled and a shown value under each variable's address,
 * and the text pass takes its values from that result, so it runs second.
 */
#include "bench/host/sampling.h"

#include "panel/string_element.h"

#include "bench/file/element_tree.h"
#include "bench/host/running_code.h"

namespace bench {

SampledValues sample_elements(const std::vector<ElementNode>& elements, const VariableValues& values) {
  SampledValues result;
  for (const ElementNode& node : elements) {
    for (const ElementVariable& v : element_variables(node.element)) {
      if (v.variable->token == 0) continue;
      auto it = values.find(v.variable->token);
      // A token missing from values samples as 0.0, so the variable doesn't keep its previous
      // value.
      const double sampled = it == values.end() ? 0.0 : it->second;
      // Stored before the callback runs, because the callback is handed only the variable.
      v.variable->value = sampled;
      double shown = sampled;
      if (v.callback) {
        const RunningScope running("value callback", node.path.c_str(), v.role);
        shown = v.callback(v.variable);
      }
      result.by_variable[v.variable] = {sampled, shown};
    }
  }
  return result;
}

void write_element_texts(Host& host, const std::vector<ElementNode>& elements, const SampledValues& values) {
  for (const ElementNode& node : elements) {
    const ElementText text = element_text_slots(node.element);
    if (!text) continue;
    // Lasts until this iteration ends, so it covers the host's whole write_text call.
    const RunningScope running("string callback", node.path.c_str());
    host.write_text(node.element, values.shown(text.variable), "\"" + node.path + "\"");
  }
}

}  // namespace bench
