// The one filter through which names from a module or a timeline are printed.
#include <gtest/gtest.h>

#include <string>

#include "bench/core/printable_text.h"

namespace {

TEST(PrintableText, ControlCharactersAndMalformedBytesAreEscapedAndTextStands) {
  const struct {
    std::string text, shown;
  } cases[] = {
      {"SDK.FUEL", "SDK.FUEL"},
      {"KMV PT67R ITT 1", "KMV PT67R ITT 1"},
      {"\x1b[2Jcleared", "\\x1b[2Jcleared"},        // a terminal's erase-screen sequence
      {"two\nlines\r\tand a tab", "two\\nlines\\r\\tand a tab"},
      {"back\\slash", "back\\\\slash"},              // so that an escape in the output is never ambiguous
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"del\x7f", "del\\x7f"},
      {"caf\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x9b\xab", "caf\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x9b\xab"},  // UTF-8 stands
      {"c1 \xc2\x9b" "31m", "c1 \\xc2\\x9b31m"},     // U+009B, the C1 control sequence introducer
      {"lone \xe9 byte", "lone \\xe9 byte"},
      {"cut \xe2\x86", "cut \\xe2\\x86"},            // a sequence the text ends inside
      {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
      {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(bench::printable(c.text), c.shown) << "for " << testing::PrintToString(c.text);
}

}  // namespace
