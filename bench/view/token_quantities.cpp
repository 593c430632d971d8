/*
 * Names host variables by token and turns their values into captions and warnings. The lookup
 * token_quantity scans one constant table; value_caption and token_description build on it and
 * fall back to the bare number when it returns null. tokens_read gathers the tokens that a list of
 * elements uses, in the sorted form that unread_tokens_warning needs.
 */
#include "bench/view/token_quantities.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>

namespace bench {

const std::vector<TokenQuantity>& token_quantities() {
  static const std::vector<TokenQuantity> table = {
      {61, "left readout", ""},
      {73, "right readout", ""},
      {78, "pitch", "degrees"},
      {80, "bank", "degrees"},
      {83, "heading", "degrees"},
      {138, "fuel flow", "lb/h"},
      {144, "turbine temperature", ""},  // in the host's own units: the dial spans 0 to 16,384
  };
  return table;
}

const TokenQuantity* token_quantity(int32_t token) {
  for (const TokenQuantity& q : token_quantities())
    if (q.token == token) return &q;
  return nullptr;
}

std::string readable_number(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::ostringstream s;
  s.precision(8);
  s << value;
  const std::string text = s.str();
  // From nine whole digits on, the stream switches to an exponent: 123456789 comes out as
  // "1.2345679e+08" and is left ungrouped.
  if (text.find('e') != std::string::npos) return text;
  const size_t start = text[0] == '-' ? 1 : 0;
  // Without a decimal point find gives npos, which min turns into the text's length, so a whole
  // number is grouped to its end.
  const size_t point = std::min(text.find('.'), text.size());
  std::string grouped = text.substr(0, start);
  for (size_t i = start; i < point; ++i) {
    grouped += text[i];
    const size_t digits_left = point - i - 1;
    // In "-2512.5" start is 1 and point is 5; after the 2 three digits are left, so the comma goes
    // there: "-2,512.5".
    if (digits_left > 0 && digits_left % 3 == 0) grouped += ',';
  }
  return grouped + text.substr(point);
}

std::string value_caption(int32_t token, double value) {
  const TokenQuantity* q = token_quantity(token);
  if (!q) return std::to_string(token) + " = " + readable_number(value);
  const std::string unit = q->unit;
  return std::string(q->quantity) + " " + readable_number(value) + (unit.empty() ? "" : " " + unit);
}

std::string token_description(int32_t token) {
  const TokenQuantity* q = token_quantity(token);
  if (!q) return std::to_string(token);
  std::string text = std::to_string(token) + " (" + q->quantity;
  const std::string unit = q->unit;
  return text + (unit.empty() ? "" : ", " + unit) + ")";
}

std::vector<int32_t> tokens_read(const std::vector<ElementNode>& elements) {
  std::set<int32_t> read;
  for (const ElementNode& node : elements)
    for (const ElementVariable& v : element_variables(node.element))
      if (v.variable->token != 0) read.insert(v.variable->token);
  // The set has dropped repeats and iterates in rising order, which the binary search in
  // unread_tokens_warning relies on.
  return {read.begin(), read.end()};
}

// `read` must be in rising order, as tokens_read returns it.
std::string unread_tokens_warning(const VariableValues& values, const std::vector<int32_t>& read) {
  std::string unread;
  for (const auto& [token, value] : values)
    if (!std::binary_search(read.begin(), read.end(), token)) unread += (unread.empty() ? "" : ", ") + std::to_string(token);
  if (unread.empty()) return {};
  std::string text = "warning: no element reads token " + unread;
  if (read.empty()) return text + "; the gauge reads no token";
  text += "; the tokens read are ";
  for (size_t i = 0; i < read.size(); ++i) text += (i ? ", " : "") + token_description(read[i]);
  return text;
}

}  // namespace bench
