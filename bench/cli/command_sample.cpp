// gauge-bench sample: one step of the gauge with the given values, and what each element shows.
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>

#include "panel/string_element.h"

#include "bench/cli/command_line.h"
#include "bench/cli/commands.h"
#include "bench/cli/json_values.h"
#include "bench/draw/text_layout.h"
#include "bench/file/element_tree.h"
#include "bench/sys/printable_text.h"
#include "bench/view/gauge_view.h"
#include "bench/view/token_table.h"

namespace bench::cli {

namespace {

// Steps the gauge once and reports what its elements sampled and show, without drawing a picture.
// run_sample applies the settings and finishes the view before one of the two printers reads it.
// Both printers walk the same element list by index and look values up by the variable's address,
// so the numbers, paths and choice of variables agree between text and JSON.
struct SampleOptions {
  std::string module;
  GaugeOptions gauge;
  bool json = false;
};

std::string flags_word(uint32_t flags) {
  // The result takes 10 characters and a terminator, which fits the 16 bytes; flags of 5 give
  // 0x00000005.
  char word[16];
  std::snprintf(word, sizeof word, "0x%08X", flags);
  return word;
}

void print_text(const GaugeView& view) {
  const SampledValues& values = view.values();
  // The whole text is built here and printed in one go at the end, so an exception on the way
  // leaves no partial report.
  std::ostringstream out;
  // Ten significant digits instead of the stream's default six, which would print 1013.2512 as
  // 1013.25. It holds for the named cells as well.
  out.precision(10);
  out << "gauge: " << printable_text(view.gauge_name()) << "\n";
  for (size_t number = 0; number < view.elements().size(); ++number) {
    const ElementNode& node = view.elements()[number];
    const std::string name = "#" + std::to_string(number) + " " + node.path;
    for (const ElementVariable& v : element_variables(node.element)) {
      // A variable with token 0, or one with no entry among the sampled values, gets no line.
      if (v.variable->token == 0) continue;
      const auto it = values.by_variable.find(v.variable);
      if (it == values.by_variable.end()) continue;
      out << name << " " << v.role << ": token " << v.variable->token << ", sampled " << it->second.sampled
          << ", shown " << it->second.shown;
      // An unknown token prints its numbers alone. For a known one the caption is made from the
      // sampled value and the reading from the shown one; an empty reading drops its comma too.
      if (const TokenInfo* t = token_info(v.variable->token)) {
        const std::string reading = reading_text(*t, it->second.shown);
        out << " (" << value_caption(t->token, it->second.sampled) << (reading.empty() ? "" : ", " + reading) << ")";
      }
      out << "\n";
    }
    if (const ElementText text = element_text_slots(node.element))
      out << name << " text: \"" << printable_text(element_text(*text.buffer, text.length)) << "\"\n";
  }
  // A second pass over the elements, so that the flag lines stand together after all values and
  // texts.
  for (size_t number = 0; number < view.elements().size(); ++number) {
    const ElementNode& node = view.elements()[number];
    const uint32_t flags = node.element->image_flags;
    // Only the image_hidden bit, bit 30, decides the word: 0x40000004 is hidden and 0x00000004 is
    // drawn.
    out << "#" << number << " " << node.path << " flags " << flags_word(flags) << ", "
        << ((flags & image_hidden) ? "hidden" : "drawn") << "\n";
  }
  for (const auto& [cell, value] : view.named_values())
    out << "named cell \"" << printable_text(cell) << "\": " << value << "\n";
  std::cout << out.str();
}

void print_json(const std::string& module, const GaugeView& view) {
  const SampledValues& values = view.values();
  nlohmann::json elements = nlohmann::json::array();
  for (size_t number = 0; number < view.elements().size(); ++number) {
    const ElementNode& node = view.elements()[number];
    // Created as an array, because a default json value is null: an element without variables then
    // prints [] and a reader can loop over it unchecked.
    nlohmann::json variables = nlohmann::json::array();
    for (const ElementVariable& v : element_variables(node.element)) {
      // The same two filters as in print_text; change them together, or the two outputs will list
      // different variables.
      if (v.variable->token == 0) continue;
      const auto it = values.by_variable.find(v.variable);
      if (it == values.by_variable.end()) continue;
      // The library writes a NaN or an infinity as null, which would lose the difference between
      // them, so both values go through json_real.
      nlohmann::json variable = {{"role", v.role},
                                 {"token", v.variable->token},
                                 {"sampled", json_real(it->second.sampled)},
                                 {"shown", json_real(it->second.shown)}};
      if (const TokenInfo* t = token_info(v.variable->token)) {
        variable["quantity"] = std::string(t->quantity);
        variable["unit"] = std::string(t->unit);
        // The key is left out, not set to an empty string, when the token has no marks, so its
        // presence alone tells a reader that there is a reading.
        if (!t->marks.empty()) variable["reading"] = reading_text(*t, it->second.shown);
      }
      variables.push_back(variable);
    }
    const uint32_t flags = node.element->image_flags;
    nlohmann::json element = {{"number", number},
                              {"path", node.path},
                              {"kind", element_kind_name(node.element->kind)},
                              {"image_flags", flags},
                              {"drawn", (flags & image_hidden) == 0},
                              {"variables", variables}};
    // Likewise, "text" appears only for an element that has text slots; a string that is empty at
    // the moment still has the key.
    if (const ElementText text = element_text_slots(node.element))
      element["text"] = element_text(*text.buffer, text.length);
    elements.push_back(element);
  }
  nlohmann::json cells = nlohmann::json::array();
  for (const auto& [cell, value] : view.named_values()) cells.push_back({{"name", cell}, {"value", value}});
  // Braced pairs that each start with a string become a JSON object. The library keeps object keys
  // sorted by name, so they are not printed in the order written here, while the elements array
  // keeps its order.
  const nlohmann::json document = {
      {"module", module}, {"gauge", view.gauge_name()}, {"elements", elements}, {"named_cells", cells}};
  // Text from the module that is not UTF-8 is shown with replacement characters, not refused.
  std::cout << document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

int run_sample(const SampleOptions& o) {
  const GaugeSettings settings = gauge_settings(o.gauge);
  GaugeView view(o.module);
  view.apply(settings);
  view.finish();
  if (o.json) {
    print_json(o.module, view);
  } else {
    print_text(view);
  }
  // This follows the report in both formats and takes the tokens from the same elements that were
  // printed.
  warn_of_unread_tokens("sample", settings.variables, tokens_read(view.elements()));
  return 0;
}

}  // namespace

CommandAction add_sample_command(CLI::App& bench) {
  Command* command = add_command(bench, "sample", "the values sampled and shown, and the texts, after one step");
  command->footer(
      "Runs one step of the gauge (update, sampling, text callbacks) with the host variables set by\n"
      "--set (unset ones are 0) and the named cells set by --named, and prints for every variable the\n"
      "value sampled and the value shown, the text of every string element, and every element's image\n"
      "flags after the update, with whether the element is drawn (bit 30 clear) or hidden.\n"
      "--json prints the same as one JSON document: \"module\", \"gauge\", \"elements\" (each with its\n"
      "\"number\", unique \"path\", \"kind\", \"image_flags\", \"drawn\", \"variables\" with \"role\",\n"
      "\"token\", \"sampled\", \"shown\" and, for a known token, \"quantity\", \"unit\" and, for a dial\n"
      "marked otherwise than its variable, \"reading\" (\"dial 7\"), and a string's\n"
      "\"text\") and \"named_cells\" (\"name\", \"value\"); a value that is not a number is the string\n"
      "\"nan\", an infinity \"inf\" or \"-inf\".\n"
      "\n" +
      std::string(runs_module_code));
  // Shared with the returned action, since the parser fills the fields only after this function
  // has ended.
  auto o = std::make_shared<SampleOptions>();
  add_module_argument(*command, o->module);
  add_gauge_options(*command, o->gauge, false);
  command->add_flag("--json", o->json, "print one JSON document instead of text");
  return [o] { return run_sample(*o); };
}

}  // namespace bench::cli
