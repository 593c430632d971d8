// How the bench shows names and values: text from a module or a timeline with every control and
// invisible character escaped, numbers with thousands separators, tokens by quantity and unit.
#include <gtest/gtest.h>

#include "bench/sys/printable_text.h"
#include "bench/view/token_quantities.h"

namespace {

TEST(PrintableText, EscapesWhatCouldActOnATerminalAndKeepsLetters) {
  const struct {
    std::string raw, shown;
  } cases[] = {
      {"SDK.FUEL", "SDK.FUEL"},
      {"KMV PT67R ITT 1", "KMV PT67R ITT 1"},
      {"\x1b[2J\x1b[31mred", "\\x1B[2J\\x1B[31mred"},
      {"bell\a, tab\t, newline\n, del\x7f", "bell\\x07, tab\\x09, newline\\x0A, del\\x7F"},
      {"Zürich 25 °C → ✈", "Zürich 25 °C → ✈"},
      {"\xc2\x9b" "2J", "\\xC2\\x9B2J"},                  // the one-character CSI (C1)
      {"\xEF\xBB\xBF" "144", "\\xEF\\xBB\\xBF144"},       // a byte-order mark
      {"a\xE2\x80\xAE" "cba", "a\\xE2\\x80\\xAEcba"},     // right-to-left override
      {"\xff\xfe", "\\xFF\\xFE"},                          // not UTF-8
      {"\xc0\xaf", "\\xC0\\xAF"},                          // an overlong slash
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},                 // a surrogate
      {"cut \xe2\x82", "cut \\xE2\\x82"},                  // a sequence cut short
      {std::string("nul\0inside", 10), "nul\\x00inside"},
  };
  for (const auto& c : cases) EXPECT_EQ(bench::printable_text(c.raw), c.shown) << c.raw;
}

TEST(TokenQuantities, CaptionsNameTheQuantityAndUnitAndUnknownTokensShowNumbers) {
  const struct {
    int32_t token;
    double value;
    const char* caption;
  } cases[] = {
      {138, 5000, "fuel flow 5,000 lb/h"},
      {138, 12500.5, "fuel flow 12,500.5 lb/h"},
      {144, 16384, "turbine temperature 16,384"},
      {78, -12.5, "pitch -12.5 degrees"},
      {80, 30, "bank 30 degrees"},
      {83, 359, "heading 359 degrees"},
      {61, 87.9, "left readout 87.9"},
      {73, -1234567, "right readout -1,234,567"},
      {999, 1234, "999 = 1,234"},
      {138, std::numeric_limits<double>::quiet_NaN(), "fuel flow nan lb/h"},
      {138, -std::numeric_limits<double>::infinity(), "fuel flow -inf lb/h"},
      {138, 1e20, "fuel flow 1e+20 lb/h"},
  };
  for (const auto& c : cases) EXPECT_EQ(bench::value_caption(c.token, c.value), c.caption);
  EXPECT_EQ(bench::unread_tokens_warning({{138, 1}, {999, 2}, {5, 3}}, {78, 138}),
            "warning: no element reads token 5, 999; the tokens read are 78 (pitch, degrees), 138 (fuel flow, lb/h)");
  EXPECT_EQ(bench::unread_tokens_warning({{138, 1}}, {138}), "");
  EXPECT_EQ(bench::unread_tokens_warning({{138, 1}}, {}), "warning: no element reads token 138; the gauge reads no token");
}

}  // namespace
