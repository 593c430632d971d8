/*
 * Turns the variables a gauge's elements read into labelled slider ranges, for one gauge and then
 * for a whole panel. gauge_controls walks the elements and keeps one control per token, filled
 * from the token table or from fallbacks; panel_tokens joins such lists by token. Both append a
 * token when it is first met, so the results keep that order.
 */
#include "bench/serve/gauge_controls.h"

#include <algorithm>

#include "panel/needle_element.h"

#include "bench/file/element_tree.h"
#include "bench/view/token_table.h"

namespace bench::serve {

namespace {

// The characters a whole number takes, its sign included.
size_t readable_width(double whole) { return std::to_string(static_cast<long long>(whole)).size(); }

// A slider for a variable no table knows.
constexpr double unknown_low = -1000.0, unknown_high = 1000.0;

// What the gauge shows for a value beyond its unit: the dial's reading on its labelled marks, or
// for a plain number (a readout) the whole number its field shows.
TokenReading reading_of(const TokenInfo& info) {
  TokenReading r;
  // Marks are tested first: a quantity with both marks and a unit reads as a dial, and one with a
  // unit alone stays Kind::none.
  if (!info.marks.empty()) {
    r.kind = TokenReading::Kind::dial;
    for (const DialMark& m : info.marks) r.marks.emplace_back(m.value, readable_number(m.label));
  } else if (info.unit.empty()) {
    r.kind = TokenReading::Kind::readout;
    r.lowest = info.low;
    r.highest = info.high;
    // Either end may be the wider: -1000 takes five characters where 999 takes three.
    r.width = static_cast<int>(std::max(readable_width(info.low), readable_width(info.high)));
  }
  return r;
}

}  // namespace

GaugeControls gauge_controls(cli::GaugeView& view) {
  GaugeControls c;
  c.gauge_name = view.gauge_name();
  c.width = view.drawer().width();
  c.height = view.drawer().height();
  for (const ElementNode& node : view.elements()) {
    for (const ElementVariable& v : element_variables(node.element)) {
      const int32_t token = v.variable->token;
      if (token == 0) continue;
      auto known =
          std::find_if(c.tokens.begin(), c.tokens.end(), [&](const TokenControl& t) { return t.token == token; });
      const bool first = known == c.tokens.end();
      // The reference holds for this pass only, since a later emplace_back may move the controls.
      TokenControl& control = first ? c.tokens.emplace_back() : *known;
      if (first) {
        control.token = token;
        const TokenInfo* info = token_info(token);
        control.label = !info ? node.path + " " + v.role : std::string(info->quantity);
        control.unit = info ? std::string(info->unit) : "";
        control.low = info ? info->low : unknown_low;
        control.high = info ? info->high : unknown_high;
        if (info) control.reading = reading_of(*info);
      }
      // Outside the first-time branch, so that a needle met after another reader of its token
      // still sets the range. The table's first and last entries become low and high, which relies
      // on rising values.
      if (const NeedleElement* needle = element_as<NeedleElement>(node.element)) {
        if (needle->dial_count > 0) {
          control.low = needle->dial_table[0].value;
          control.high = needle->dial_table[needle->dial_count - 1].value;
        }
      }
    }
  }
  c.cells = view.named_cells();
  return c;
}

std::vector<PanelToken> panel_tokens(const std::vector<GaugeControls>& gauges) {
  std::vector<PanelToken> tokens;
  for (size_t g = 0; g < gauges.size(); ++g)
    for (const TokenControl& t : gauges[g].tokens) {
      auto known =
          std::find_if(tokens.begin(), tokens.end(), [&](const PanelToken& p) { return p.control.token == t.token; });
      if (known == tokens.end()) {
        tokens.push_back({t, {g}});
        continue;
      }
      // Ranges of 0 to 100 and -20 to 50 join as -20 to 100; label, unit and reading stay the
      // first gauge's.
      known->control.low = std::min(known->control.low, t.low);
      known->control.high = std::max(known->control.high, t.high);
      known->readers.push_back(g);
    }
  return tokens;
}

}  // namespace bench::serve
