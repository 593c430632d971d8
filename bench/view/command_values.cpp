#include "bench/view/command_values.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iostream>

#include "bench/sys/printable_text.h"
#include "bench/view/token_quantities.h"

namespace bench::cli {

double parse_number(const std::string& text, const std::string& what) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(begin, &end);
  if (text.empty() || end == begin || *end != '\0' || std::isspace(static_cast<unsigned char>(text[0])))
    throw UsageError(what + ": \"" + printable_excerpt(text) + "\" is not a number");
  if (errno == ERANGE && std::isinf(value)) throw UsageError(what + ": \"" + printable_excerpt(text) + "\" is out of range");
  return value;
}

int64_t parse_whole(const std::string& text, const std::string& what, int64_t low, int64_t high) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(begin, &end, 10);
  if (text.empty() || end == begin || *end != '\0' || std::isspace(static_cast<unsigned char>(text[0])))
    throw UsageError(what + ": \"" + printable_excerpt(text) + "\" is not a whole number");
  if (errno == ERANGE || value < low || value > high)
    throw UsageError(what + ": " + printable_excerpt(text) + " is outside " + std::to_string(low) + " to " + std::to_string(high));
  return value;
}

std::pair<int32_t, double> parse_token_setting(const std::string& text) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0 || eq + 1 == text.size())
    throw UsageError("--set \"" + printable_excerpt(text) + "\": expected TOKEN=VALUE, e.g. 138=5000");
  const std::string what = "--set " + printable_excerpt(text);
  const auto token = static_cast<int32_t>(parse_whole(text.substr(0, eq), what + ": token", INT32_MIN, INT32_MAX));
  if (token == 0) throw UsageError(what + ": token 0 names no variable");
  return {token, parse_number(text.substr(eq + 1), what + ": value")};
}

std::pair<std::string, int32_t> parse_named_setting(const std::string& text) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0 || eq + 1 == text.size())
    throw UsageError("--named \"" + printable_excerpt(text) + "\": expected NAME=INT, e.g. itt2_on=1");
  const std::string what = "--named " + printable_excerpt(text);
  return {text.substr(0, eq), static_cast<int32_t>(parse_whole(text.substr(eq + 1), what + ": value", INT32_MIN, INT32_MAX))};
}

GaugeSettings gauge_settings(const GaugeOptions& options) {
  GaugeSettings s;
  for (const std::string& text : options.set) {
    const auto [token, value] = parse_token_setting(text);
    s.variables[token] = value;
  }
  for (const std::string& text : options.named) s.named.push_back(parse_named_setting(text));
  s.night = options.night;
  return s;
}

void warn_of_unread_tokens(const std::string& command, const VariableValues& values, const std::vector<int32_t>& read) {
  const std::string warning = unread_tokens_warning(values, read);
  if (!warning.empty()) std::cerr << "gauge-bench " << command << ": " << printable_text(warning) << "\n";
}

}  // namespace bench::cli
