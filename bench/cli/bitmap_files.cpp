/*
 * Builds the PNG names for exported bitmaps and turns such names, or identifiers typed by hand,
 * back into numbers, with both readings ending in parse_bitmap_id.
 */
#include "bench/cli/bitmap_files.h"

#include <cctype>

#include "bench/file/element_points.h"

namespace bench::cli {

std::string bitmap_file_name(uint32_t id, std::optional<uint32_t> other_language) {
  return bitmap_name(static_cast<int32_t>(id)) + (other_language ? "." + std::to_string(*other_language) : "") + ".png";
}

std::string overlay_file_name(uint32_t id, std::optional<uint32_t> other_language) {
  return bitmap_name(static_cast<int32_t>(id)) + (other_language ? "." + std::to_string(*other_language) : "") +
         ".overlay.png";
}

std::optional<uint32_t> parse_bitmap_id(const std::string& text) {
  const bool is_hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = is_hex ? text.substr(2) : text;
  // Eight digits at most keep value from overflowing before the 16-bit test below: FFFFFFFF just
  // fits. A bare "0x" is not taken as hexadecimal and fails at its x.
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  uint32_t value = 0;
  for (char c : digits) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (is_hex ? !std::isxdigit(u) : !std::isdigit(u)) return std::nullopt;
    value = value * (is_hex ? 16 : 10) + static_cast<uint32_t>(std::isdigit(u) ? c - '0' : std::tolower(u) - 'a' + 10);
  }
  if (value > 0xFFFF) return std::nullopt;
  return value;
}

std::optional<uint32_t> bitmap_id_of_file_name(const std::string& name) {
  if (name.size() < 8) return std::nullopt;
  std::string suffix = name.substr(name.size() - 4);
  for (char& c : suffix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (suffix != ".png") return std::nullopt;
  const std::string stem = name.substr(0, name.size() - 4);
  // At least four digits must follow 0x, so "0x12.png" is no match. "0x1000.overlay.png" gets past
  // here, but its stem has too many digits for parse_bitmap_id, so marked copies are not read
  // back.
  if (stem.size() < 6 || stem[0] != '0' || (stem[1] != 'x' && stem[1] != 'X')) return std::nullopt;
  return parse_bitmap_id(stem);
}

}  // namespace bench::cli
