/*
 * Turns raw little-endian input into text for the module readers and meters how much they read.
 * The text functions work on offsets into a byte span and test no bounds against the span
 * themselves, so a caller checks the range first. The budget is separate state that a reader
 * charges as it goes.
 */
#include "bench/file/byte_reader.h"

#include "bench/sys/bench_error.h"

namespace bench {

std::string hex(uint64_t value) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  // The loop runs at least once, so zero gives "0x0" and not a bare prefix.
  do {
    text.insert(text.begin(), digits[value & 15]);
    value >>= 4;
  } while (value != 0);
  return "0x" + text;
}

namespace {

void append_utf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code >> 18);
    out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

std::string utf8_from_utf16(Bytes b, uint64_t at, uint64_t units) {
  std::string out;
  for (uint64_t i = 0; i < units; ++i) {
    uint32_t unit = read_u16(b, at + 2 * i);
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units) {
      const uint32_t low = read_u16(b, at + 2 * (i + 1));
      if (low >= 0xDC00 && low < 0xE000) {
        // The units D83D DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600; the extra step of i skips
        // the low half.
        append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    append_utf8(out, unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
  }
  return out;
}

std::optional<uint64_t> utf16_length(Bytes b, uint64_t at, uint64_t end) {
  // Both bytes of a unit must lie before `end`, so an odd last byte is not read.
  for (uint64_t units = 0; at + 2 * units + 2 <= end; ++units) {
    if (read_u16(b, at + 2 * units) == 0) return units;
  }
  return std::nullopt;
}

void WorkBudget::spend(uint64_t bytes, const char* what) {
  // Testing before subtracting keeps the unsigned balance from wrapping round; a refused charge
  // leaves it unchanged.
  if (bytes > left_) {
    throw BenchError(std::string("malformed: the ") + what +
                     " overlap (more is read through them than the file holds)");
  }
  left_ -= bytes;
}

}  // namespace bench
