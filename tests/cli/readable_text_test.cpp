// How the bench shows names and values: text from a module or a timeline with every control and
// invisible character escaped, numbers with thousands separators, tokens by quantity and unit.
#include <gtest/gtest.h>

#include "bench/sys/printable_text.h"
#include "bench/view/token_table.h"

namespace {

// Escaping goes byte by byte: a character that may not pass is written as one \xNN per byte, so
// the two-byte C1 control comes out as \xC2\x9B, while valid UTF-8 letters and symbols pass whole.
TEST(PrintableText, EscapesWhatCouldActOnATerminalAndKeepsLetters) {
  // Some literals are split in two because a hex escape takes in every hex digit after it:
  // "\x9b2J" would read 9b2 as one value. The NUL case gives its length, 3 + 1 + 6 = 10, since a
  // string built from the bare literal would end at the NUL.
  const struct {
    std::string raw, shown;
  } cases[] = {
      {"SDK.FUEL", "SDK.FUEL"},
      {"KMV PT67R ITT 1", "KMV PT67R ITT 1"},
      {"\x1b[2J\x1b[31mred", "\\x1B[2J\\x1B[31mred"},
      {"bell\a, tab\t, newline\n, del\x7f", "bell\\x07, tab\\x09, newline\\x0A, del\\x7F"},
      {"Zürich 25 °C → ✈", "Zürich 25 °C → ✈"},
      {"\xc2\x9b"
       "2J",
       "\\xC2\\x9B2J"},  // the one-character CSI (C1)
      {"\xEF\xBB\xBF"
       "144",
       "\\xEF\\xBB\\xBF144"},  // a byte-order mark
      {"a\xE2\x80\xAE"
       "cba",
       "a\\xE2\\x80\\xAEcba"},              // right-to-left override
      {"\xff\xfe", "\\xFF\\xFE"},           // not UTF-8
      {"\xc0\xaf", "\\xC0\\xAF"},           // an overlong slash
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},  // a surrogate
      {"cut \xe2\x82", "cut \\xE2\\x82"},   // a sequence cut short
      {std::string("nul\0inside", 10), "nul\\x00inside"},
  };
  for (const auto& c : cases) EXPECT_EQ(bench::printable_text(c.raw), c.shown) << c.raw;
}

// A known token reads as name, value and unit, the unit left out where it has none, as for 61. An
// unknown one falls back to "number = value".
TEST(TokenTable, CaptionsNameTheQuantityAndUnitAndUnknownTokensShowNumbers) {
  const struct {
    int32_t token;
    double value;
    const char* caption;
  } cases[] = {
      {138, 5000, "fuel flow 5,000 lb/h"},
      {138, 12500.5, "fuel flow 12,500.5 lb/h"},
      {144, 16384, "turbine temperature 16,384 host units"},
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
  // Tokens 999 and 5 are set but not read, and the warning lists them in ascending order, not as
  // given. Token 78 is read but not set, and is still named among those read.
  EXPECT_EQ(bench::unread_tokens_warning({{138, 1}, {999, 2}, {5, 3}}, {78, 138}),
            "warning: no element reads token 5, 999; the tokens read are 78 (pitch, degrees), 138 (fuel flow, lb/h)");
  // An empty string means that every token set is read.
  EXPECT_EQ(bench::unread_tokens_warning({{138, 1}}, {138}), "");
  EXPECT_EQ(bench::unread_tokens_warning({{138, 1}}, {}),
            "warning: no element reads token 138; the gauge reads no token");
}

// The values here are the gauges' published ones: the turbine-temperature dial's points on its
// labelled marks and between them, the fuel-flow dial's span, the readouts' fields.
TEST(TokenTable, TheTurbineDialReadsItsMarksAndBetween) {
  const bench::TokenInfo* itt = bench::token_info(144);
  ASSERT_NE(itt, nullptr);
  const struct {
    // Between marks the reading is interpolated: 6522 is halfway from 4550 (6) to 8494 (7), hence
    // 6.5, and 1820 halfway from 910 (2) to 2730 (4), hence 3.
    double value;
    const char* reading;
  } cases[] = {
      {910, "dial 2"},
      {2730, "dial 4"},
      {4550, "dial 6"},
      {8494, "dial 7"},
      {15390, "dial 8"},
      {1820, "dial 3"},
      {3640, "dial 5"},
      {6522, "dial 6.5"},
      {0, "dial below 2"},
      {909, "dial below 2"},
      {16384, "dial past 8"},
      {1e9, "dial past 8"},
      {std::numeric_limits<double>::quiet_NaN(), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(bench::reading_text(*itt, c.value), c.reading) << c.value;
  // The fallback of -1 turns a missing reading into a failed comparison.
  EXPECT_EQ(bench::dial_reading(*itt, 6522).value_or(-1), 6.5);
  // Below the first mark, 910, there is no number to give; only the text form says "dial below 2".
  EXPECT_FALSE(bench::dial_reading(*itt, 100).has_value());
  EXPECT_EQ(itt->unit, "host units");
  EXPECT_EQ(bench::reading_text(*bench::token_info(138), 5000), "") << "fuel flow is read in its own unit";
}

TEST(TokenTable, RangesAreTheGaugesOwnAndNamesAreFoundAsPeopleWriteThem) {
  const struct {
    int32_t token;
    double low, high;
  } ranges[] = {{61, -999, 9999}, {73, -9999, 99999}, {83, 0, 360}, {138, 0, 10000}, {144, 0, 16384}};
  for (const auto& r : ranges) {
    const bench::TokenInfo* t = bench::token_info(r.token);
    // A missing entry ends the whole test here, before the pointer is used.
    ASSERT_NE(t, nullptr) << r.token;
    EXPECT_EQ(t->low, r.low) << r.token;
    EXPECT_EQ(t->high, r.high) << r.token;
  }
  // Case, outer spaces and the kind or number of separators don't matter, but a separator must be
  // there: "fuelflow" finds nothing, nor does a misspelling or a token's number.
  const struct {
    const char* name;
    int32_t token;  // 0: no entry
  } names[] = {
      {"fuel flow", 138},   {"Fuel_Flow", 138}, {"FUEL-FLOW", 138}, {" fuel  flow ", 138},
      {"pitch", 78},        {"Bank", 80},       {"heading", 83},    {"turbine temperature", 144},
      {"left readout", 61}, {"fuelflow", 0},    {"pich", 0},        {"", 0},
      {"138", 0},
  };
  for (const auto& n : names) {
    const bench::TokenInfo* t = bench::token_named(n.name);
    // A null result counts as 0, so names found and not found share one comparison.
    EXPECT_EQ(t ? t->token : 0, n.token) << n.name;
  }
  EXPECT_EQ(bench::token_info(999), nullptr);
}

}  // namespace
