#pragma once
// Text without the spaces and tabs at its ends, as the bench's text readers (timelines, panel
// configurations) take their fields.
#include <string_view>

namespace bench {

inline std::string_view trimmed(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  const size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

}  // namespace bench
