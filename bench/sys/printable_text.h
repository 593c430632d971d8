#pragma once
// Text from a module or a timeline as the bench prints it: control characters (C0, DEL, C1),
// invisible format characters (byte-order mark, zero-width and direction marks) and bytes that
// are not UTF-8 shown as \xNN, so that a name cannot move the cursor, recolour the terminal, turn
// the line around or hide itself. Well-formed UTF-8 letters stay as they are.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace bench {

inline std::string printable_text(std::string_view text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  const auto escape = [&](uint8_t byte) {
    out += "\\x";
    out += digits[byte >> 4];
    out += digits[byte & 0xF];
  };
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<uint8_t>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      escape(c);
      ++i;
      continue;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // The length of a well-formed UTF-8 sequence starting here, or 0.
    size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    uint32_t code = length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
    for (size_t k = 1; length && k < length; ++k) {
      const auto next = i + k < text.size() ? static_cast<uint8_t>(text[i + k]) : 0;
      if ((next & 0xC0) != 0x80) length = 0;
      code = code << 6 | (next & 0x3F);
    }
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF));
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    if (length == 0 || overlong || surrogate) {
      escape(c);
      ++i;
      continue;
    }
    const bool invisible = code == 0xAD || (code >= 0x200B && code <= 0x200F) || (code >= 0x202A && code <= 0x202E) ||
                           (code >= 0x2060 && code <= 0x206F) || code == 0xFEFF || (code >= 0xFFF9 && code <= 0xFFFB);
    if ((code >= 0x80 && code <= 0x9F) || invisible) {  // C1 controls (e.g. the one-byte CSI) and format characters
      for (size_t k = 0; k < length; ++k) escape(static_cast<uint8_t>(text[i + k]));
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

// A piece of outside input as a message quotes it: printable as above, at most `limit`
// characters of it shown, and the whole length said when it is cut, so that one line of a huge
// file stays one short line.
inline constexpr size_t quoted_input_limit = 200;

inline std::string printable_excerpt(std::string_view text, size_t limit = quoted_input_limit) {
  std::string shown = printable_text(text.substr(0, limit));
  if (shown.size() <= limit && text.size() <= limit) return shown;
  size_t cut = std::min(limit, shown.size());
  // Not inside an escape (\xNN) or a UTF-8 letter.
  if (const size_t escape = shown.rfind('\\', cut); escape != std::string::npos && escape + 4 > cut) cut = escape;
  while (cut > 0 && (static_cast<uint8_t>(shown[cut]) & 0xC0) == 0x80) --cut;
  shown.resize(cut);
  return shown + "... (" + std::to_string(text.size()) + " bytes)";
}

// A message line (an error, a warning, a note) as the bench prints it: printable, and cut at
// message_line_limit characters with its length said, however much outside input it holds (a
// note that lists 100,000 keys stays a line a terminal shows).
inline constexpr size_t message_line_limit = 1000;

inline std::string message_line(std::string_view text) { return printable_excerpt(text, message_line_limit); }

}  // namespace bench
