#pragma once
// What the subcommands share on the command line: each command's option table, the options that
// set a gauge's values, the output option, and the checks of values the option table cannot
// express alone (in command_values.h). The option-table library (CLI11) is slow to compile, so
// only command_line.cpp and main.cpp include it: the commands write their tables through
// Command and Option, which read like the library's own calls.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/view/command_values.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace bench::cli {

// The whole numbers an option takes, from `low` to `high`; shown in the help unless its
// description is set empty.
struct Range {
  Range(int64_t low, int64_t high) : low(low), high(high) {}
  Range& description(const std::string& text) {
    shown = !text.empty();
    return *this;
  }
  int64_t low, high;
  bool shown = true;
};

// One option of a command's table.
class Option {
 public:
  explicit Option(CLI::Option* option) : option_(option) {}
  Option* required();
  Option* type_name(const std::string& name);
  Option* check(const Range& range);
  Option* allow_extra_args(bool allow);
  // Shows the value the option holds before parsing as its default in the help.
  Option* capture_default_str();
  // The help group the option is listed in; "" hides it.
  Option* group(const std::string& name);

 private:
  CLI::Option* option_;
};

// A command's option table: its options, arguments (names without dashes) and help footer.
class Command {
 public:
  explicit Command(CLI::App* app) : app_(app) {}
  // The options, by the type of the value each fills.
  Option* add_option(const std::string& names, std::string& value, const std::string& help = "");
  Option* add_option(const std::string& names, std::optional<std::string>& value, const std::string& help);
  Option* add_option(const std::string& names, std::vector<std::string>& value, const std::string& help);
  Option* add_option(const std::string& names, int& value, const std::string& help);
  Option* add_option(const std::string& names, std::optional<int>& value, const std::string& help);
  Option* add_option(const std::string& names, unsigned& value, const std::string& help);
  Option* add_option(const std::string& names, double& value, const std::string& help);
  Option* add_flag(const std::string& names, bool& value, const std::string& help);
  void footer(const std::string& text);

 private:
  Option* kept(CLI::Option* option);
  CLI::App* app_;
  std::vector<std::unique_ptr<Option>> options_;
};

// Adds the command `name` to the program's parser; the table lives as long as the parser.
Command* add_command(CLI::App& bench, const std::string& name, const std::string& description);

// The MODULE argument every command but panel takes.
void add_module_argument(Command& command, std::string& module, const std::string& help = "the gauge module to load");

// The --set, --named and (when `with_night`) --night options.
void add_gauge_options(Command& command, GaugeOptions& options, bool with_night = true);

// The --ground option of the commands that draw one gauge: what its transparent pixels show.
void add_ground_option(Command& command, std::string& ground);

// The --time-unit option of the commands that read a timeline: the unit of its times when its
// header does not name one.
void add_time_unit_option(Command& command, std::string& unit);

// The --png-level option of the commands that write PNG files: deflate's level, from no
// compression to the smallest files.
void add_png_level_option(Command& command, int& level);

// The required -o/--output option, shown in the help as `what` (FILE.png, DIR).
void add_output_option(Command& command, std::string& output, const std::string& what,
                       const std::string& help = "the picture to write, or - for standard output");

}  // namespace bench::cli
