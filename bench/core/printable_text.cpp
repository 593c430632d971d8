/*
 * Filters text byte by byte from front to back, keeping no state between calls. At each position
 * printable copies a plain ASCII byte, copies a whole multi-byte sequence that utf8_sequence
 * accepts, or hands a single byte to escape_byte. The backslash is escaped as well, so an escape
 * in the output cannot be confused with the same characters in the input.
 */
#include "printable_text.h"

#include <cstdint>

namespace bench {

namespace {

void escape_byte(std::string& out, unsigned char c) {
  static const char digits[] = "0123456789abcdef";
  switch (c) {
    case '\n': out += "\\n"; return;
    case '\t': out += "\\t"; return;
    case '\r': out += "\\r"; return;
    case '\\': out += "\\\\"; return;
    default: break;
  }
  out += "\\x";
  out += digits[c >> 4];
  out += digits[c & 15];
}

// The length of the well-formed UTF-8 sequence of a code point above U+009F at `at`, or 0.
size_t utf8_sequence(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  size_t length = 0;
  uint32_t code = 0, least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2, code = lead & 0x1F, least = 0x80;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3, code = lead & 0x0F, least = 0x800;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4, code = lead & 0x07, least = 0x10000;
  else return 0;
  if (text.size() - at < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(at + i) & 0x3F);
  }
  // Refuses overlong forms, surrogates, values past U+10FFFF and C1 controls: C2 9B decodes to
  // 0x9B, so it comes out as \xc2\x9b.
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code <= 0x9F) return 0;
  return length;
}

}  // namespace

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
      ++at;
    } else if (const size_t length = c >= 0x80 ? utf8_sequence(text, at) : 0) {
      out.append(text.substr(at, length));
      at += length;
    } else {
      // Consumes one byte even after a longer sequence was refused, so a valid character right
      // behind a stray lead byte still survives.
      escape_byte(out, c);
      ++at;
    }
  }
  return out;
}

}  // namespace bench
