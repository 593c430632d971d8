#pragma once
// What the host variables the three gauges read stand for: a quantity and its unit per token, so
// that captions and messages say "fuel flow 5,000 lb/h" instead of "138 = 5000". A token the
// table does not know is shown by its number.
#include <cstdint>
#include <string>
#include <vector>

#include "bench/file/element_tree.h"
#include "bench/file/sampled_values.h"

namespace bench {

struct TokenQuantity {
  int32_t token;
  const char* quantity;  // "fuel flow"
  const char* unit;      // "lb/h"; empty for a plain number
};

// Every token the table knows, in token order.
const std::vector<TokenQuantity>& token_quantities();
// The entry for `token`, or null for one the table does not know.
const TokenQuantity* token_quantity(int32_t token);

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
