#pragma once
// The values the subcommands take from their arguments, apart from the option tables that read
// them (so that code which only uses the values need not compile the command-line library): the
// settings of a gauge's values, the numbers, and UsageError, which a malformed value throws
// naming the argument.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/draw/draw_options.h"
#include "bench/file/sampled_values.h"
#include "bench/sys/bench_error.h"

namespace bench::cli {

// The last paragraph of the help of every command that runs a module's code.
inline constexpr const char* runs_module_code =
    "Runs the module's code in a gauge host process of its own: natively gauge-host, for a PE module\n"
    "gauge-host.exe under Wine (see gauge-bench --help).\n";

struct UsageError : BenchError {
  using BenchError::BenchError;
};

// A number in the whole of `text`; throws UsageError naming `what` if it is not one.
double parse_number(const std::string& text, const std::string& what);
int64_t parse_whole(const std::string& text, const std::string& what, int64_t low, int64_t high);

// The one name of `known` that `given` most likely meant: within a small edit distance (one edit
// for a name of up to four letters, two for a longer one; a swap of neighbours counts as one), or
// the only name that starts with `given`. Empty when none or several are as near.
std::string nearest_name(const std::string& given, const std::vector<std::string>& known);
// "; did you mean render?" for the nearest name, or empty.
std::string did_you_mean(const std::string& given, const std::vector<std::string>& known);

// A host variable: its token number (not 0), or the name of a quantity the token table knows
// ("pitch", "fuel flow"); throws UsageError naming `what` otherwise.
int32_t parse_token(const std::string& text, const std::string& what);
// Whether `text` is meant as a token: it starts as a number does, or is a quantity's name.
bool names_a_token(const std::string& text);
// --set TOKEN=VALUE: a host variable (as parse_token reads it) and a number.
std::pair<int32_t, double> parse_token_setting(const std::string& text);
// --named NAME=INT: a named cell and a 32-bit integer.
std::pair<std::string, int32_t> parse_named_setting(const std::string& text);

// What the gauge-using subcommands share: variable values, named cells, the night mode.
struct GaugeSettings {
  VariableValues variables;
  std::vector<std::pair<std::string, int32_t>> named;
  bool night = false;
};

// The --set, --named and --night options as given, before they are checked.
struct GaugeOptions {
  std::vector<std::string> set;
  std::vector<std::string> named;
  bool night = false;
};
GaugeSettings gauge_settings(const GaugeOptions& options);

// --ground R,G,B (each 0 to 255) or --ground none; throws UsageError otherwise.
Ground parse_ground(const std::string& text);

// Prints a warning or a note of `command` on standard error, one line of at most
// message_line_limit characters (printable_text.h), as error lines are.
void print_note(const std::string& command, std::string_view note);

// Prints, for `command`, the one-line warning about values set for tokens no element reads.
void warn_of_unread_tokens(const std::string& command, const VariableValues& values, const std::vector<int32_t>& read);

}  // namespace bench::cli
