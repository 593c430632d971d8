/*
 * Turns values into single words of a protocol line and back. The writers cannot fail; the readers
 * return nullopt unless the entire word is well formed, which lets a caller refuse a line without
 * guessing. A line is first cut by words, whose pieces are then handed to the other readers.
 */
#include "bench/runner/host_protocol.h"

#include <charconv>
#include <cstring>

namespace bench::protocol {

namespace {

constexpr char digits[] = "0123456789abcdef";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Digits are filled from the last place up, lowest four bits first, so the highest stand first:
// 1.0 becomes 3ff0000000000000.
std::string double_bits(double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, bits >>= 4) text[static_cast<size_t>(i)] = digits[bits & 0xF];
  return text;
}

std::optional<double> double_from_bits(std::string_view hex) {
  if (hex.size() != 16) return std::nullopt;
  uint64_t bits = 0;
  for (char c : hex) {
    const int v = hex_value(c);
    if (v < 0) return std::nullopt;
    bits = bits << 4 | static_cast<uint64_t>(v);
  }
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::string hex_bytes(std::string_view bytes) {
  // An empty text needs a visible mark, because words drops an empty word at the end of a line and
  // the count would come out one short.
  if (bytes.empty()) return "-";
  std::string text;
  text.reserve(bytes.size() * 2);
  // Taken as unsigned, so that a byte above 0x7f cannot give a negative index into digits.
  for (unsigned char c : bytes) {
    text += digits[c >> 4];
    text += digits[c & 0xF];
  }
  return text;
}

std::optional<std::string> bytes_from_hex(std::string_view hex) {
  if (hex == "-") return std::string();
  // An odd length would leave the last byte with half its digits.
  if (hex.empty() || hex.size() % 2) return std::nullopt;
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = hex_value(hex[i]), low = hex_value(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high << 4 | low);
  }
  return bytes;
}

std::string flags_word(uint32_t flags) {
  std::string text(8, '0');
  for (int i = 7; i >= 0; --i, flags >>= 4) text[static_cast<size_t>(i)] = digits[flags & 0xF];
  return text;
}

std::optional<uint32_t> flags_from_word(std::string_view word) {
  if (word.size() != 8) return std::nullopt;
  uint32_t flags = 0;
  for (char c : word) {
    const int v = hex_value(c);
    if (v < 0) return std::nullopt;
    flags = flags << 4 | static_cast<uint32_t>(v);
  }
  return flags;
}

// from_chars takes neither a leading space nor a plus sign and reports overflow as an error; the
// test on end refuses trailing characters, as in "12x".
std::optional<int64_t> whole_number(std::string_view word, int64_t low, int64_t high) {
  int64_t value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc() || end != word.data() + word.size() || value < low || value > high) return std::nullopt;
  return value;
}

// The views point into the caller's line, which must outlive them. Two spaces together give an
// empty word between them, so a stray space changes the word count and the line is refused by its
// reader.
std::vector<std::string_view> words(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::vector<std::string_view> result;
  while (!line.empty()) {
    const size_t space = line.find(' ');
    result.push_back(line.substr(0, space));
    if (space == std::string_view::npos) break;
    line.remove_prefix(space + 1);
  }
  return result;
}

}  // namespace bench::protocol
