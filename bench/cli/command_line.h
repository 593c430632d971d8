#pragma once
// Reading a subcommand's arguments: positional arguments, options that take a value (given as
// "--name VALUE" or "--name=VALUE", possibly repeated) and flags. Malformed arguments throw
// UsageError, which names the argument.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../core/bench_error.h"
#include "../core/sampling.h"

namespace bench::cli {

struct UsageError : BenchError {
  using BenchError::BenchError;
};

struct OptionSpec {
  std::set<std::string> with_value;  // e.g. "--set", "-o"
  std::set<std::string> flags;       // e.g. "--night"
};

class Arguments {
 public:
  Arguments(const std::vector<std::string>& args, const OptionSpec& spec);

  bool help() const { return help_; }
  const std::vector<std::string>& positional() const { return positional_; }
  bool flag(const std::string& name) const { return flags_.count(name) != 0; }
  std::vector<std::string> all(const std::string& name) const;
  std::optional<std::string> optional(const std::string& name) const;  // the last one given
  std::string required(const std::string& name) const;
  // Exactly `count` positional arguments, described by `what` in the error ("MODULE").
  void expect_positional(size_t count, const std::string& what) const;

 private:
  bool help_ = false;
  std::vector<std::string> positional_;
  std::vector<std::pair<std::string, std::string>> values_;
  std::set<std::string> flags_;
};

// A number in the whole of `text`; throws UsageError naming `what` if it is not one.
double parse_number(const std::string& text, const std::string& what);
int64_t parse_whole(const std::string& text, const std::string& what, int64_t low, int64_t high);

// --set TOKEN=VALUE: a host variable number other than 0 and a number.
std::pair<int32_t, double> parse_token_setting(const std::string& text);
// --named NAME=INT: a named cell and a 32-bit integer.
std::pair<std::string, int32_t> parse_named_setting(const std::string& text);

// The output path given by -o (or --output); throws UsageError naming `what` when there is none.
std::string output_option(const Arguments& args, const std::string& what);

// What the gauge-using subcommands share: variable values, named cells, the night mode.
struct GaugeSettings {
  VariableValues variables;
  std::vector<std::pair<std::string, int32_t>> named;
  bool night = false;
};
GaugeSettings gauge_settings(const Arguments& args);

}  // namespace bench::cli
