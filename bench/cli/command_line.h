#pragma once
// What the subcommands share on the command line: the options that set a gauge's values, the
// output option, the help layout, and the checks of values the option table cannot express
// alone (in command_values.h).
#include <CLI/CLI.hpp>

#include <string>

#include "bench/view/command_values.h"

namespace bench::cli {

// Help laid out as the usage line first, then what the command does, its arguments and options.
class HelpFormatter : public CLI::Formatter {
 public:
  HelpFormatter();
  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override;
};

// The MODULE argument every command but panel takes.
void add_module_argument(CLI::App& command, std::string& module, const std::string& help = "the gauge module to load");

// The --set, --named and (when `with_night`) --night options.
void add_gauge_options(CLI::App& command, GaugeOptions& options, bool with_night = true);

// The --time-unit option of the commands that read a timeline: the unit of its times when its
// header does not name one.
void add_time_unit_option(CLI::App& command, std::string& unit);

// The required -o/--output option, shown in the help as `what` (FILE.png, DIR).
void add_output_option(CLI::App& command, std::string& output, const std::string& what,
                       const std::string& help = "the picture to write, or - for standard output");

}  // namespace bench::cli
