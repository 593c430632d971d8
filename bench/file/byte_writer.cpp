/*
 * Converts UTF-8 to UTF-16 in one pass, taking each sequence's length from its lead byte and
 * replacing what it cannot decode.
 */
#include "bench/file/byte_writer.h"

namespace bench {

std::u16string utf16_from_utf8(const std::string& text) {
  std::u16string out;
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  for (size_t i = 0; i < text.size();) {
    const uint8_t lead = byte(i);
    const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    uint32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    bool whole = length != 0 && i + length <= text.size();
    for (size_t k = 1; whole && k < length; ++k) {
      whole = (byte(i + k) & 0xC0) == 0x80;
      code = code << 6 | (byte(i + k) & 0x3F);
    }
    if (!whole || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) {
      out += u'\uFFFD';
      // Only one byte is skipped, so decoding resumes at the very next one: a text ending in E2 82
      // gives two U+FFFD.
      ++i;
      continue;
    }
    if (code >= 0x10000) {
      // 0x1F600 becomes D83D (0xD800 + 0x3D) and DE00 (0xDC00 + 0x200).
      out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
    i += length;
  }
  return out;
}

}  // namespace bench
