/*
 * Wraps CLI11's subcommands and options in Command and Option handles, and defines the option
 * groups that several commands share. A command is first added to the program's parser, then given
 * its options, each bound by reference to a variable of the caller. CLI11 fills those variables
 * only when it parses, so they must outlive the call that binds them. The setters change the CLI11
 * option in place and return the same handle, which is what lets calls be chained.
 */
#include "bench/cli/command_line.h"

#include <CLI/CLI.hpp>

#include <sstream>

#include "bench/cli/help_formatter.h"
#include "bench/draw/png_output.h"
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

// The description comes after the usage line, and an empty description or footer leaves no blank
// line behind. In Sub mode the command is being listed inside its parent's help, so it takes the
// expanded form without usage or footer.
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

Option* Option::required() {
  option_->required();
  return this;
}

Option* Option::type_name(const std::string& name) {
  option_->type_name(name);
  return this;
}

// Both ends are allowed: Range(1, 240) takes 240 and refuses 241. Clearing the description only
// removes the bounds from the help text; the value is still checked when parsed.
Option* Option::check(const Range& range) {
  CLI::Range validator(range.low, range.high);
  if (!range.shown) validator.description("");
  option_->check(validator);
  return this;
}

Option* Option::allow_extra_args(bool allow) {
  option_->allow_extra_args(allow);
  return this;
}

Option* Option::capture_default_str() {
  option_->capture_default_str();
  return this;
}

Option* Option::group(const std::string& name) {
  option_->group(name);
  return this;
}

// Each Option has its own allocation, so growth of the vector moves the owning pointers and not
// the Options. A handle returned earlier stays valid as long as this Command.
Option* Command::kept(CLI::Option* option) {
  options_.push_back(std::make_unique<Option>(option));
  return options_.back().get();
}

Option* Command::add_option(const std::string& names, std::string& value, const std::string& help) {
  return kept(app_->add_option(names, value, help));
}
// The value stays empty unless the option is given, so a caller can tell an absent option from any
// value.
Option* Command::add_option(const std::string& names, std::optional<std::string>& value, const std::string& help) {
  return kept(app_->add_option(names, value, help));
}
Option* Command::add_option(const std::string& names, std::vector<std::string>& value, const std::string& help) {
  return kept(app_->add_option(names, value, help));
}
Option* Command::add_option(const std::string& names, int& value, const std::string& help) {
  return kept(app_->add_option(names, value, help));
}
Option* Command::add_option(const std::string& names, std::optional<int>& value, const std::string& help) {
  return kept(app_->add_option(names, value, help));
}
Option* Command::add_option(const std::string& names, unsigned& value, const std::string& help) {
  return kept(app_->add_option(names, value, help));
}
Option* Command::add_option(const std::string& names, double& value, const std::string& help) {
  return kept(app_->add_option(names, value, help));
}
Option* Command::add_flag(const std::string& names, bool& value, const std::string& help) {
  return kept(app_->add_flag(names, value, help));
}

void Command::footer(const std::string& text) { app_->footer(text); }

Command* add_command(CLI::App& bench, const std::string& name, const std::string& description) {
  // The tables live as long as the program's one parser.
  static std::vector<std::unique_ptr<Command>> tables;
  // The Command only points to the subcommand, which the parser owns. As in kept, adding further
  // commands does not move the ones already handed out.
  tables.push_back(std::make_unique<Command>(bench.add_subcommand(name, description)));
  return tables.back().get();
}

// A name without dashes makes a positional argument; the empty type name keeps CLI11's own type
// label out of the help.
void add_module_argument(Command& command, std::string& module, const std::string& help) {
  command.add_option("MODULE", module, help)->required()->type_name("");
}

void add_gauge_options(Command& command, GaugeOptions& options, bool with_night) {
  // A vector option would otherwise take the words that follow it too. With extra arguments off,
  // each --set takes one value, so in "--set pitch=5 X" the X is left for a positional argument.
  command
      .add_option("--set", options.set,
                  "set a host variable by its token or quantity (pitch=5); unset ones are 0; once each")
      ->type_name("TOKEN=VALUE")
      ->allow_extra_args(false);
  command.add_option("--named", options.named, "set a named cell the gauge registers; once per cell")
      ->type_name("NAME=INT")
      ->allow_extra_args(false);
  if (with_night) command.add_flag("--night", options.night, "dim every element that is not lit (image-flag bit 2)");
}

void add_ground_option(Command& command, std::string& ground) {
  command
      .add_option("--ground", ground,
                  "what the gauge's transparent pixels show: a colour (default 74,78,82, the bench's panel grey), "
                  "or none for a transparent picture")
      ->type_name("R,G,B|none");
}

void add_time_unit_option(Command& command, std::string& unit) {
  command
      .add_option("--time-unit", unit,
                  std::string("the unit of the timeline's times, if its header names none: ") + timeline_time_units)
      ->type_name("UNIT");
}

// The help text and the check use the same constants, so they cannot disagree. The range's own
// description is emptied because the help already states the limits.
void add_png_level_option(Command& command, int& level) {
  command
      .add_option("--png-level", level,
                  "the PNG compression, " + std::to_string(png_level_min) + " (none) to " +
                      std::to_string(png_level_max) + " (smallest files, slowest); default " +
                      std::to_string(png_default_level) + ", the fastest that compresses")
      ->type_name("N")
      ->check(Range(png_level_min, png_level_max).description(""));
}

void add_output_option(Command& command, std::string& output, const std::string& what, const std::string& help) {
  command.add_option("-o,--output", output, help)->required()->type_name(what);
}

}  // namespace bench::cli
