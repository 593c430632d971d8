#pragma once
// Names that come from a module or a timeline may hold any bytes. Everything the bench prints
// of them goes through this filter, so that no escape sequence or line break reaches a terminal.
#include <string>
#include <string_view>

namespace bench {

// The text with control characters (C0, DEL and the C1 range), bytes that are not UTF-8, and the
// backslash written as escapes: "\n", "\t", "\r", "\\" and "\xNN" for each other such byte.
// Printable ASCII and well-formed UTF-8 outside the C1 range stand as they are.
std::string printable(std::string_view text);

}  // namespace bench
