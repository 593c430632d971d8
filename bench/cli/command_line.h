#pragma once
// What the subcommands share on the command line: the options that set a gauge's values, the
// output option, the help layout, and the checks of values the option table cannot express
// alone. A malformed value throws UsageError, which names the argument.
#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bench/core/bench_error.h"
#include "bench/core/sampling.h"

namespace bench::cli {

// The last paragraph of the help of every command that runs a module's code.
inline constexpr const char* runs_module_code =
    "Runs the module's code in a gauge host process of its own: natively gauge-host, for a PE module\n"
    "gauge-host.exe under Wine (see gauge-bench --help).\n";

struct UsageError : BenchError {
  using BenchError::BenchError;
};

// Help laid out as the usage line first, then what the command does, its arguments and options.
class HelpFormatter : public CLI::Formatter {
 public:
  HelpFormatter();
  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override;
};

// A number in the whole of `text`; throws UsageError naming `what` if it is not one.
double parse_number(const std::string& text, const std::string& what);
int64_t parse_whole(const std::string& text, const std::string& what, int64_t low, int64_t high);

// --set TOKEN=VALUE: a host variable number other than 0 and a number.
std::pair<int32_t, double> parse_token_setting(const std::string& text);
// --named NAME=INT: a named cell and a 32-bit integer.
std::pair<std::string, int32_t> parse_named_setting(const std::string& text);

// What the gauge-using subcommands share: variable values, named cells, the night mode.
struct GaugeSettings {
  VariableValues variables;
  std::vector<std::pair<std::string, int32_t>> named;
  bool night = false;
};

// The MODULE argument every command but panel takes.
void add_module_argument(CLI::App& command, std::string& module, const std::string& help = "the gauge module to load");

// The --set, --named and (when `with_night`) --night options as given, before they are checked.
struct GaugeOptions {
  std::vector<std::string> set;
  std::vector<std::string> named;
  bool night = false;
};
void add_gauge_options(CLI::App& command, GaugeOptions& options, bool with_night = true);
GaugeSettings gauge_settings(const GaugeOptions& options);

// Prints, for `command`, the one-line warning about values set for tokens no element reads.
void warn_of_unread_tokens(const std::string& command, const VariableValues& values, const std::vector<int32_t>& read);

// The required -o/--output option, shown in the help as `what` (FILE.png, DIR).
void add_output_option(CLI::App& command, std::string& output, const std::string& what,
                       const std::string& help = "the picture to write, or - for standard output");

}  // namespace bench::cli
