#pragma once
// Doubles in the commands' JSON documents and texts. JSON has no NaN or infinities, so those
// are written as the strings "nan", "inf" and "-inf" (which --set reads back), each apart from
// the others; every other double is a JSON number.
#include <nlohmann/json.hpp>

#include <cmath>
#include <sstream>
#include <string>

namespace bench::cli {

inline nlohmann::json json_real(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  return v;
}

// The same names in a text, and other doubles as a stream prints them.
inline std::string text_real(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  std::ostringstream s;
  s << v;
  return s.str();
}

}  // namespace bench::cli
