#include "command_line.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace bench::cli {

Arguments::Arguments(const std::vector<std::string>& args, const OptionSpec& spec) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      help_ = true;
      continue;
    }
    if (a.size() > 1 && a[0] == '-' && !(a.size() > 1 && (std::isdigit(static_cast<unsigned char>(a[1])) || a[1] == '.'))) {
      std::string name = a, value;
      bool inline_value = false;
      if (const size_t eq = a.find('='); eq != std::string::npos && a.rfind("--", 0) == 0) {
        name = a.substr(0, eq);
        value = a.substr(eq + 1);
        inline_value = true;
      }
      if (spec.flags.count(name)) {
        if (inline_value) throw UsageError("option " + name + " takes no value");
        flags_.insert(name);
      } else if (spec.with_value.count(name)) {
        if (!inline_value) {
          if (i + 1 >= args.size()) throw UsageError("option " + name + " needs a value");
          value = args[++i];
        }
        values_.emplace_back(name, value);
      } else {
        throw UsageError("unknown option \"" + name + "\"");
      }
      continue;
    }
    positional_.push_back(a);
  }
}

std::vector<std::string> Arguments::all(const std::string& name) const {
  std::vector<std::string> result;
  for (const auto& [n, v] : values_)
    if (n == name) result.push_back(v);
  return result;
}

std::optional<std::string> Arguments::optional(const std::string& name) const {
  std::optional<std::string> result;
  for (const auto& [n, v] : values_)
    if (n == name) result = v;
  return result;
}

std::string Arguments::required(const std::string& name) const {
  auto v = optional(name);
  if (!v) throw UsageError("option " + name + " is required");
  return *v;
}

void Arguments::expect_positional(size_t count, const std::string& what) const {
  if (positional_.size() < count) throw UsageError("missing " + what);
  if (positional_.size() > count) throw UsageError("unexpected argument \"" + positional_[count] + "\"");
}

double parse_number(const std::string& text, const std::string& what) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(begin, &end);
  if (text.empty() || end == begin || *end != '\0' || std::isspace(static_cast<unsigned char>(text[0])))
    throw UsageError(what + ": \"" + text + "\" is not a number");
  if (errno == ERANGE && std::isinf(value)) throw UsageError(what + ": \"" + text + "\" is out of range");
  return value;
}

int64_t parse_whole(const std::string& text, const std::string& what, int64_t low, int64_t high) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(begin, &end, 10);
  if (text.empty() || end == begin || *end != '\0' || std::isspace(static_cast<unsigned char>(text[0])))
    throw UsageError(what + ": \"" + text + "\" is not a whole number");
  if (errno == ERANGE || value < low || value > high)
    throw UsageError(what + ": " + text + " is outside " + std::to_string(low) + " to " + std::to_string(high));
  return value;
}

std::pair<int32_t, double> parse_token_setting(const std::string& text) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0 || eq + 1 == text.size())
    throw UsageError("--set \"" + text + "\": expected TOKEN=VALUE, e.g. 138=5000");
  const std::string what = "--set " + text;
  const auto token = static_cast<int32_t>(parse_whole(text.substr(0, eq), what + ": token", INT32_MIN, INT32_MAX));
  if (token == 0) throw UsageError(what + ": token 0 names no variable");
  return {token, parse_number(text.substr(eq + 1), what + ": value")};
}

std::pair<std::string, int32_t> parse_named_setting(const std::string& text) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0 || eq + 1 == text.size())
    throw UsageError("--named \"" + text + "\": expected NAME=INT, e.g. itt2_on=1");
  const std::string what = "--named " + text;
  return {text.substr(0, eq), static_cast<int32_t>(parse_whole(text.substr(eq + 1), what + ": value", INT32_MIN, INT32_MAX))};
}

std::string output_option(const Arguments& args, const std::string& what) {
  std::optional<std::string> o = args.optional("-o");
  if (auto long_form = args.optional("--output")) o = long_form;
  if (!o || o->empty()) throw UsageError("option -o " + what + " is required");
  return *o;
}

GaugeSettings gauge_settings(const Arguments& args) {
  GaugeSettings s;
  for (const std::string& text : args.all("--set")) {
    const auto [token, value] = parse_token_setting(text);
    s.variables[token] = value;
  }
  for (const std::string& text : args.all("--named")) s.named.push_back(parse_named_setting(text));
  s.night = args.flag("--night");
  return s;
}

}  // namespace bench::cli
