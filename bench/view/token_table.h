#pragma once
// The host variables the three gauges read, stated once: for each token its quantity, unit, the
// range a control spans, and, where the dial is not marked in the variable's unit, what the dial
// reads. Captions, messages, sliders and timeline columns all take their names from here; the
// ranges and marks come from the gauges' own tables (dial tables, readout fields), not restated.
// A token the table does not know is shown by its number.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bench/file/element_tree.h"
#include "bench/file/sampled_values.h"

namespace bench {

// A labelled mark of a dial: the variable's value where the needle points at it, and the label.
struct DialMark {
  double value;
  double label;
};

struct TokenInfo {
  int32_t token;
  std::string_view gauge;                        // the gauge that reads it: "SDK.FUEL"
  std::string_view quantity;                     // "fuel flow"; also its name as a timeline column
  std::string_view unit;                         // "lb/h"; empty for a plain number (the readouts)
  std::vector<std::string_view> unit_spellings;  // other ways a timeline header writes the unit
  double low, high;                              // the range a control spans; a needle's dial table gives the same
  std::span<const DialMark> marks;               // the dial's labelled marks, when they are not in `unit`
};

// Every token the table knows, in token order.
std::span<const TokenInfo> token_table();
// The entry for `token`, or null for one the table does not know.
const TokenInfo* token_info(int32_t token);
// The entry whose quantity is `name`, in any case, with spaces, "_" and "-" alike ("Fuel_Flow"),
// or null.
const TokenInfo* token_named(std::string_view name);

// What the dial reads at `value`, interpolated between its labelled marks; nothing for a token
// without marks, a NaN, or a value outside the first and last marks.
std::optional<double> dial_reading(const TokenInfo& info, double value);
// The same in words: "dial 6.5", "dial below 2", "dial past 8"; empty without marks or for a NaN.
std::string reading_text(const TokenInfo& info, double value);

// A value as people read it: whole numbers with thousands separators ("5,000", "-2,512.5"),
// at most 8 significant digits, "nan" and "inf" as they are.
std::string readable_number(double value);
// "fuel flow 5,000 lb/h" for a known token, "999 = 5,000" for another.
std::string value_caption(int32_t token, double value);
// "138 (fuel flow, lb/h)" for a known token, "999" for another.
std::string token_description(int32_t token);

// The tokens the elements read (token other than 0), each once, in token order.
std::vector<int32_t> tokens_read(const std::vector<ElementNode>& elements);
// A one-line warning about values set for tokens that no element reads, naming those it reads;
// empty when every value set is read.
std::string unread_tokens_warning(const VariableValues& values, const std::vector<int32_t>& read);

}  // namespace bench
