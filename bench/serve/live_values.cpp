/*
 * Keeps the values that gauges are shown at, grouped into scopes, and works out which gauges each
 * change touches. Setting by hand and applying a timeline row write to the same scope maps, and a
 * per-scope set of keys records which values were last set by hand. Reading goes the other way: a
 * gauge's settings are filtered out of its scope by the tokens and cells in its controls. Nothing
 * here takes a lock, so callers on several threads must serialise their calls.
 */
#include "bench/serve/live_values.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace bench::serve {

namespace {

// The key under which a timeline column and a value set by hand meet.
std::string token_key(int32_t token) { return std::to_string(token); }
// The prefix keeps a cell named "12" apart from token 12 in the same set.
std::string cell_key(const std::string& name) { return "cell " + name; }

std::string number_text(double v) {
  char text[32];
  // %g keeps six significant digits, so 1234567 reads 1.23457e+06; even the longest result fits
  // the buffer.
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

}  // namespace

std::optional<int32_t> cell_value(double value) {
  // The negated range test also rejects NaN, and it must pass before the cast, which is undefined
  // for a double outside the range. 3.0 gives 3, 2.5 gives nothing.
  if (!(value >= INT32_MIN && value <= INT32_MAX) || std::trunc(value) != value) return std::nullopt;
  return static_cast<int32_t>(value);
}

// The controls are held by reference, so the caller's vector must outlive this object and have an
// entry for each gauge in scope_of.
LiveValues::LiveValues(const std::vector<GaugeControls>& controls, std::vector<size_t> scope_of)
    : controls_(controls), scope_of_(std::move(scope_of)) {
  // At least one: a panel with no gauge on it yet (one being built) still has its set of values.
  const size_t count = scope_of_.empty() ? 1 : *std::max_element(scope_of_.begin(), scope_of_.end()) + 1;
  // The highest scope number plus one: {0, 0, 1} gives two scopes.
  scopes_.resize(count);
  by_hand_.resize(count);
  // Every token read starts at 0, which lets settings_of look each one up with at() without
  // throwing.
  for (size_t g = 0; g < scope_of_.size(); ++g)
    for (const TokenControl& t : controls_[g].tokens) scopes_[scope_of_[g]].values[t.token] = 0.0;
}

bool LiveValues::reads(size_t gauge, int32_t token) const {
  const auto& tokens = controls_.at(gauge).tokens;
  return std::any_of(tokens.begin(), tokens.end(), [&](const TokenControl& t) { return t.token == token; });
}

bool LiveValues::registers(size_t gauge, const std::string& cell) const {
  const auto& cells = controls_.at(gauge).cells;
  return std::find(cells.begin(), cells.end(), cell) != cells.end();
}

bool LiveValues::scope_reads(size_t scope, int32_t token) const { return !gauges_of(scope, token).empty(); }
bool LiveValues::scope_registers(size_t scope, const std::string& cell) const {
  return !gauges_of(scope, cell).empty();
}

std::vector<size_t> LiveValues::gauges_of(size_t scope, int32_t token) const {
  std::vector<size_t> gauges;
  for (size_t g = 0; g < scope_of_.size(); ++g)
    if (scope_of_[g] == scope && reads(g, token)) gauges.push_back(g);
  return gauges;
}

std::vector<size_t> LiveValues::gauges_of(size_t scope, const std::string& cell) const {
  std::vector<size_t> gauges;
  for (size_t g = 0; g < scope_of_.size(); ++g)
    if (scope_of_[g] == scope && registers(g, cell)) gauges.push_back(g);
  return gauges;
}

std::vector<size_t> LiveValues::set_token(size_t scope, int32_t token, double value) {
  // at() throws on an unknown scope before anything changes, so the unchecked index below is in
  // range. A token that no gauge reads is still stored, and the result is then empty.
  scopes_.at(scope).values[token] = value;
  by_hand_[scope].insert(token_key(token));
  return gauges_of(scope, token);
}

std::vector<size_t> LiveValues::set_cell(size_t scope, const std::string& name, int32_t value) {
  scopes_.at(scope).cells[name] = value;
  by_hand_[scope].insert(cell_key(name));
  return gauges_of(scope, name);
}

std::vector<size_t> LiveValues::set_night(size_t scope, bool night) {
  // Night mode gets no by-hand mark, as timeline rows don't change it.
  scopes_.at(scope).night = night;
  std::vector<size_t> gauges;
  for (size_t g = 0; g < scope_of_.size(); ++g)
    if (scope_of_[g] == scope) gauges.push_back(g);
  return gauges;
}

std::vector<size_t> LiveValues::apply_row(const cli::Timeline& timeline, size_t row,
                                          std::vector<std::string>& taken_over) {
  // A set, so a gauge reading several of the row's columns is returned once, in ascending order.
  std::set<size_t> changed;
  for (size_t scope = 0; scope < scopes_.size(); ++scope) {
    // Gauges given one by one are each a scope, named by their gauge; a panel's one scope is the panel.
    const bool whole_panel = std::count(scope_of_.begin(), scope_of_.end(), scope) > 1;
    const auto first = std::find(scope_of_.begin(), scope_of_.end(), scope);
    const std::string owner =
        whole_panel || first == scope_of_.end() ? "the panel" : controls_[size_t(first - scope_of_.begin())].gauge_name;
    for (size_t i = 0; i < timeline.columns.size(); ++i) {
      const cli::TimelineColumn& column = timeline.columns[i];
      const std::vector<size_t> gauges =
          column.is_token ? gauges_of(scope, column.token) : gauges_of(scope, column.name);
      // A column that nothing in this scope uses leaves its values and marks untouched.
      if (gauges.empty()) continue;
      const double value = timeline.value(row, i);
      if (column.is_token) {
        scopes_[scope].values[column.token] = value;
      } else if (const auto v = cell_value(std::isfinite(value) ? std::trunc(value) : value)) {
        // A cell holds whole numbers: the row's value truncated toward zero, if it fits.
        scopes_[scope].cells[column.name] = *v;
      }
      // erase() returns 1 only if the key was marked, so a takeover is told once until the value
      // is set by hand again. Row 0 is told as row 1.
      if (by_hand_[scope].erase(column.is_token ? token_key(column.token) : cell_key(column.name)))
        taken_over.push_back("the timeline took over " + column.header + " of " + owner + " (set by hand) at row " +
                             std::to_string(row + 1) + ", " + number_text(value));
      changed.insert(gauges.begin(), gauges.end());
    }
  }
  return {changed.begin(), changed.end()};
}

cli::GaugeSettings LiveValues::settings_of(size_t gauge) const {
  const ValueSet& set = scopes_.at(scope_of_.at(gauge));
  cli::GaugeSettings s;
  for (const TokenControl& t : controls_[gauge].tokens) s.variables[t.token] = set.values.at(t.token);
  // Gauges sharing a scope may register different cells, so those set for others are left out.
  for (const auto& [name, value] : set.cells)
    if (registers(gauge, name)) s.named.emplace_back(name, value);
  s.night = set.night;
  return s;
}

ValueSet LiveValues::gauge_values(size_t gauge) const {
  // Built from settings_of so that the reported state matches what the view is given.
  const cli::GaugeSettings s = settings_of(gauge);
  ValueSet v;
  v.values = {s.variables.begin(), s.variables.end()};
  v.cells = {s.named.begin(), s.named.end()};
  v.night = s.night;
  return v;
}

}  // namespace bench::serve
