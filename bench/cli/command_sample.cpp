// gauge-bench sample: one step of the gauge with the given values, and what each element shows.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>

#include "bench/core/gauge_session.h"
#include "bench/draw/text_layout.h"
#include "command_line.h"
#include "commands.h"
#include "panel/string_element.h"

namespace bench::cli {

namespace {

struct SampleOptions {
  std::string module;
  GaugeOptions gauge;
};

int run_sample(const SampleOptions& o) {
  const GaugeSettings settings = gauge_settings(o.gauge);
  GaugeSession session(o.module);
  session.variables = settings.variables;
  for (const auto& [name, value] : settings.named) session.host().set_named(name, value);
  const SampledValues& values = session.step();
  std::ostringstream out;
  out.precision(10);
  out << "gauge: " << session.gauge_name() << "\n";
  for (size_t number = 0; number < session.elements().size(); ++number) {
    const ElementNode& node = session.elements()[number];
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
  for (size_t number = 0; number < session.elements().size(); ++number) {
    const ElementNode& node = session.elements()[number];
    const uint32_t flags = node.element->image_flags;
    char word[16];
    std::snprintf(word, sizeof word, "0x%08X", flags);
    out << "#" << number << " " << node.path << " flags " << word << ", "
        << ((flags & image_hidden) ? "hidden" : "drawn") << "\n";
  }
  for (const std::string& cell : session.host().named_cells())
    out << "named cell \"" << cell << "\": " << session.host().named_value(cell).value_or(0) << "\n";
  std::cout << out.str();
  return 0;
}

}  // namespace

CommandAction add_sample_command(CLI::App& bench) {
  CLI::App* command = bench.add_subcommand("sample", "the values sampled and shown, and the texts, after one step");
  command->footer(
      "Runs one step of the gauge (update, sampling, text callbacks) with the host variables set by\n"
      "--set (unset ones are 0) and the named cells set by --named, and prints for every variable the\n"
      "value sampled and the value shown, the text of every string element, and every element's image\n"
      "flags after the update, with whether the element is drawn (bit 30 clear) or hidden.\n");
  auto o = std::make_shared<SampleOptions>();
  command->add_option("MODULE", o->module, "the gauge module to load")->required()->type_name("");
  add_gauge_options(*command, o->gauge, false);
  return [o] { return run_sample(*o); };
}

}  // namespace bench::cli
