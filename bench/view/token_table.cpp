/*
 * Holds one table of host variables and answers from it: lookups by token or by name, dial
 * readings, captions and warnings. The table is built on the first call of entries() and not
 * changed afterwards, so the pointers and the span that token_info, token_named and token_table
 * hand out stay valid while the program runs. A caller looks up an entry and passes it with a
 * value to dial_reading or reading_text, which treat the entry's first and last marks as the
 * limits of the dial.
 */
#include "bench/view/token_table.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <set>
#include <sstream>

#include "gauges/dravel/fuel_flow_dial.h"
#include "gauges/kestrune/readout_text.h"
#include "gauges/ombrisk/itt_dial.h"

namespace bench {

namespace {

// The turbine-temperature dial is marked 2 to 8 while its variable runs 0 to 16,384 in the host's
// own units: the dial table's points on the labelled marks say what the dial reads.
constexpr std::array<DialMark, 5> itt_marks{{
    {itt_dial_table.points[1].value, 2},
    {itt_dial_table.points[3].value, 4},
    {itt_dial_table.points[5].value, 6},
    {itt_dial_table.points[7].value, 7},
    {itt_dial_table.points[11].value, 8},
}};

// These two give an entry its low and high, so a dial table must list its points in rising order
// of value for the range to come out the right way round.
constexpr const DialPoint& first_point(const auto& table) { return table.points[0]; }
constexpr const DialPoint& last_point(const auto& table) { return table.points[std::size(table.points) - 1]; }

const std::vector<TokenInfo>& entries() {
  // Entries without a unit leave it empty, which the captions test for. The marks span refers to
  // itt_marks and copies nothing, so that array must live as long as the table; at namespace scope
  // it does.
  static const std::vector<TokenInfo> table = {
      {61,
       "v62_Kestrune",
       "left readout",
       "",
       {},
       double(left_readout_field.lowest),
       double(left_readout_field.highest),
       {}},
      {73,
       "v62_Kestrune",
       "right readout",
       "",
       {},
       double(right_readout_field.lowest),
       double(right_readout_field.highest),
       {}},
      {78, "v62_Kestrune", "pitch", "degrees", {"deg", "\u00B0"}, -90.0, 90.0, {}},
      {80, "v62_Kestrune", "bank", "degrees", {"deg", "\u00B0"}, -180.0, 180.0, {}},
      {83, "v62_Kestrune", "heading", "degrees", {"deg", "\u00B0"}, 0.0, 360.0, {}},
      {138,
       "SDK.FUEL",
       "fuel flow",
       "lb/h",
       {"lb/hr", "lbs/h", "lbs/hr", "pph"},
       first_point(fuel_flow_dial_table).value,
       last_point(fuel_flow_dial_table).value,
       {}},
      {144,
       "KMV PT67R ITT 1",
       "turbine temperature",
       "host units",
       {},
       first_point(itt_dial_table).value,
       last_point(itt_dial_table).value,
       itt_marks},
  };
  return table;
}

// A name as compared: lower case, each run of spaces, "_" and "-" one space, no space at the ends.
std::string folded(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == ' ' || c == '_' || c == '-' || c == '\t') {
      // A separator is added after a name character and not after another space, so leading ones
      // vanish and runs shrink to one: "_Fuel__Flow-" becomes "fuel flow " here and loses its last
      // space below.
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      // The cast keeps bytes above 127 from reaching tolower as negative numbers, for which its
      // behaviour is undefined.
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

std::span<const TokenInfo> token_table() { return entries(); }

const TokenInfo* token_info(int32_t token) {
  for (const TokenInfo& t : entries())
    if (t.token == token) return &t;
  return nullptr;
}

const TokenInfo* token_named(std::string_view name) {
  // Both sides are folded before comparing, so the table's own spelling of a quantity can hold
  // capitals or hyphens without breaking the match. An empty name matches nothing, since no
  // quantity is empty.
  const std::string key = folded(name);
  for (const TokenInfo& t : entries())
    if (folded(t.quantity) == key) return &t;
  return nullptr;
}

std::optional<double> dial_reading(const TokenInfo& info, double value) {
  const auto& m = info.marks;
  // The range test is written as a negation so that a NaN, which fails both comparisons, is turned
  // away too.
  if (m.empty() || !(value >= m.front().value && value <= m.back().value)) return std::nullopt;
  // The first mark at or above the value closes the segment, so the marks must rise in value. A
  // value halfway between the marks labelled 4 and 6 reads 4 + 0.5 * 2 = 5, and one exactly on a
  // mark reads that mark's label.
  for (size_t i = 1; i < m.size(); ++i)
    if (value <= m[i].value)
      return m[i - 1].label + (value - m[i - 1].value) / (m[i].value - m[i - 1].value) * (m[i].label - m[i - 1].label);
  return m.back().label;
}

std::string reading_text(const TokenInfo& info, double value) {
  // The NaN test has to come first: a NaN would pass both limit tests below and reach the
  // dereference of an empty dial_reading. Once all three tests are passed, dial_reading has a
  // value; a reading of 6.47 is shown as "dial 6.5".
  if (info.marks.empty() || std::isnan(value)) return {};
  if (value < info.marks.front().value) return "dial below " + readable_number(info.marks.front().label);
  if (value > info.marks.back().value) return "dial past " + readable_number(info.marks.back().label);
  // Tenths of a mark: as finely as a dial is read.
  return "dial " + readable_number(std::round(*dial_reading(info, value) * 10) / 10);
}

std::string readable_number(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::ostringstream s;
  s.precision(8);
  s << value;
  const std::string text = s.str();
  if (text.find('e') != std::string::npos) return text;
  const size_t start = text[0] == '-' ? 1 : 0;
  const size_t point = std::min(text.find('.'), text.size());
  std::string grouped = text.substr(0, start);
  for (size_t i = start; i < point; ++i) {
    grouped += text[i];
    // Counts the digits still to come before the point; a comma follows when they make whole
    // groups of three. For "12345678" that is after the 2 and after the 5: "12,345,678".
    const size_t digits_left = point - i - 1;
    if (digits_left > 0 && digits_left % 3 == 0) grouped += ',';
  }
  return grouped + text.substr(point);
}

std::string value_caption(int32_t token, double value) {
  const TokenInfo* t = token_info(token);
  if (!t) return std::to_string(token) + " = " + readable_number(value);
  return std::string(t->quantity) + " " + readable_number(value) + (t->unit.empty() ? "" : " " + std::string(t->unit));
}

std::string token_description(int32_t token) {
  const TokenInfo* t = token_info(token);
  if (!t) return std::to_string(token);
  return std::to_string(token) + " (" + std::string(t->quantity) +
         (t->unit.empty() ? "" : ", " + std::string(t->unit)) + ")";
}

std::vector<int32_t> tokens_read(const std::vector<ElementNode>& elements) {
  std::set<int32_t> read;
  for (const ElementNode& node : elements)
    for (const ElementVariable& v : element_variables(node.element))
      if (v.variable->token != 0) read.insert(v.variable->token);
  return {read.begin(), read.end()};
}

std::string unread_tokens_warning(const VariableValues& values, const std::vector<int32_t>& read) {
  std::string unread;
  for (const auto& [token, value] : values)
    if (!std::binary_search(read.begin(), read.end(), token))
      unread += (unread.empty() ? "" : ", ") + std::to_string(token);
  if (unread.empty()) return {};
  std::string text = "warning: no element reads token " + unread;
  if (read.empty()) return text + "; the gauge reads no token";
  text += "; the tokens read are ";
  for (size_t i = 0; i < read.size(); ++i) text += (i ? ", " : "") + token_description(read[i]);
  return text;
}

}  // namespace bench
