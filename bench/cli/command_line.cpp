#include "bench/cli/command_line.h"

#include <sstream>

#include "bench/view/timeline.h"

namespace bench::cli {

HelpFormatter::HelpFormatter() {
  label("Usage", "usage");
  label("SUBCOMMAND", "COMMAND");
  label("SUBCOMMANDS", "COMMANDS");
  label("Subcommands", "commands");
  label("Positionals", "arguments");
  label("Options", "options");
  column_width(34);
}

std::string HelpFormatter::make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const {
  if (mode == CLI::AppFormatMode::Sub) return make_expanded(app);
  std::ostringstream out;
  out << make_usage(app, name);
  if (!app->get_description().empty()) out << "\n" << app->get_description() << "\n";
  out << make_positionals(app) << make_groups(app, mode) << make_subcommands(app, mode);
  const std::string footer = make_footer(app);
  if (!footer.empty()) out << "\n" << footer;
  return out.str();
}

void add_module_argument(CLI::App& command, std::string& module, const std::string& help) {
  command.add_option("MODULE", module, help)->required()->type_name("");
}

void add_gauge_options(CLI::App& command, GaugeOptions& options, bool with_night) {
  command.add_option("--set", options.set, "set a host variable by its token (unset ones are 0); once per token")
      ->type_name("TOKEN=VALUE")
      ->allow_extra_args(false);
  command.add_option("--named", options.named, "set a named cell the gauge registers; once per cell")
      ->type_name("NAME=INT")
      ->allow_extra_args(false);
  if (with_night) command.add_flag("--night", options.night, "dim every element that is not lit (image-flag bit 2)");
}

void add_time_unit_option(CLI::App& command, std::string& unit) {
  command.add_option("--time-unit", unit, std::string("the unit of the timeline's times, if its header names none: ") + timeline_time_units)
      ->type_name("UNIT");
}

void add_output_option(CLI::App& command, std::string& output, const std::string& what, const std::string& help) {
  command.add_option("-o,--output", output, help)->required()->type_name(what);
}

}  // namespace bench::cli
