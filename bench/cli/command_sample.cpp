// gauge-bench sample: one step of the gauge with the given values, and what each element shows.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>

#include "../../panel/string_element.h"
#include "../draw/text_layout.h"
#include "command_line.h"
#include "commands.h"
#include "gauge_view.h"

namespace bench::cli {

namespace {

constexpr const char* usage = R"(usage: gauge-bench sample MODULE [--set TOKEN=VALUE]... [--named NAME=INT]...

Runs one step of the gauge (update, sampling, text callbacks) with the host variables set by
--set (unset ones are 0) and the named cells set by --named, and prints for every variable the
value sampled and the value shown, the text of every string element, and every element's image
flags after the update, with whether the element is drawn (bit 30 clear) or hidden.

Runs the module's code, in a gauge host process of its own: natively gauge-host, for a PE module
gauge-host.exe under Wine (see gauge-bench --help).
)";

}  // namespace

int run_sample(const Args& raw) {
  const Arguments args(raw, {.with_value = {"--set", "--named"}, .flags = {}});
  if (args.help()) {
    std::cout << usage;
    return 0;
  }
  args.expect_positional(1, "MODULE");
  const GaugeSettings settings = gauge_settings(args);
  GaugeView view(args.positional()[0]);
  view.apply(settings);
  const SampledValues& values = view.values();
  const auto& elements = view.elements();
  std::ostringstream out;
  out.precision(10);
  out << "gauge: " << view.gauge_name() << "\n";
  for (size_t number = 0; number < elements.size(); ++number) {
    const ElementNode& node = elements[number];
    const std::string name = "#" + std::to_string(number) + " " + node.path;
    for (const ElementVariable& v : element_variables(node.element)) {
      if (v.variable->token == 0) continue;
      const auto it = values.by_variable.find(v.variable);
      if (it == values.by_variable.end()) continue;
      out << name << " " << v.role << ": token " << v.variable->token << ", sampled " << it->second.sampled
          << ", shown " << it->second.shown << "\n";
    }
    if (node.element->kind == element_string)
      out << name << " text: \"" << element_text(*reinterpret_cast<const StringElement*>(node.element)) << "\"\n";
  }
  for (size_t number = 0; number < elements.size(); ++number) {
    const ElementNode& node = elements[number];
    const uint32_t flags = node.element->image_flags;
    char word[16];
    std::snprintf(word, sizeof word, "0x%08X", flags);
    out << "#" << number << " " << node.path << " flags " << word << ", "
        << ((flags & image_hidden) ? "hidden" : "drawn") << "\n";
  }
  for (const auto& [cell, value] : view.named_values()) out << "named cell \"" << cell << "\": " << value << "\n";
  std::cout << out.str();
  return 0;
}

}  // namespace bench::cli
