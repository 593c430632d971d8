#pragma once
// The values the live view shows its gauges at. Values live in scopes: the gauges of a panel share
// one, as the host keeps one variable per number and one cell per name for the whole panel (a
// token set for one gauge moves every gauge that reads it); gauges given one by one have one
// each. A scope holds a value for every token one of its gauges reads, the named cells set so
// far, and the night mode; it remembers which of them were set by hand since the timeline last
// set them, so that the timeline taking one over can be told.
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bench/serve/gauge_controls.h"
#include "bench/view/command_values.h"
#include "bench/view/timeline.h"

namespace bench::serve {

struct ValueSet {
  std::map<int32_t, double> values;      // every token a gauge of the scope reads
  std::map<std::string, int32_t> cells;  // the cells set so far (the others hold what the gauges left)
  bool night = false;
};

class LiveValues {
 public:
  // `scope_of[g]`: the scope of gauge g (scopes numbered from 0 without a gap).
  LiveValues(const std::vector<GaugeControls>& controls, std::vector<size_t> scope_of);

  size_t scope_of(size_t gauge) const { return scope_of_.at(gauge); }
  const ValueSet& scope(size_t scope) const { return scopes_.at(scope); }
  size_t scopes() const { return scopes_.size(); }
  // Whether a gauge reads the token, or registers the cell; whether any gauge of a scope does.
  bool reads(size_t gauge, int32_t token) const;
  bool registers(size_t gauge, const std::string& cell) const;
  bool scope_reads(size_t scope, int32_t token) const;
  bool scope_registers(size_t scope, const std::string& cell) const;

  // Values set by hand; each returns the gauges that show the change.
  std::vector<size_t> set_token(size_t scope, int32_t token, double value);
  std::vector<size_t> set_cell(size_t scope, const std::string& name, int32_t value);
  std::vector<size_t> set_night(size_t scope, bool night);
  // Sets each scope's values that the row's columns give; returns the gauges that read one of
  // them, and adds to `taken_over` a line for each value set by hand that the row replaces.
  std::vector<size_t> apply_row(const cli::Timeline& timeline, size_t row, std::vector<std::string>& taken_over);

  // A gauge's values as its view takes them: its scope's, with the cells it registers.
  cli::GaugeSettings settings_of(size_t gauge) const;
  // A gauge's share of its scope, as the state shows it: the tokens it reads, the cells set that it
  // registers, the night mode.
  ValueSet gauge_values(size_t gauge) const;

 private:
  std::vector<size_t> gauges_of(size_t scope, int32_t token) const;
  std::vector<size_t> gauges_of(size_t scope, const std::string& cell) const;

  const std::vector<GaugeControls>& controls_;
  std::vector<size_t> scope_of_;
  std::vector<ValueSet> scopes_;
  std::vector<std::set<std::string>> by_hand_;  // per scope: the timeline's keys set by hand since its last row
};

// A named cell's value from a number: a whole number in the 32-bit range, or nothing.
std::optional<int32_t> cell_value(double value);

}  // namespace bench::serve
