#pragma once
// The bench's own words for a command line its option table refused: which option or argument is
// wrong, what it takes, and the nearest name when one was mistyped, instead of the option
// library's text.
#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace bench::cli {

// The message (without the "gauge-bench COMMAND: " prefix) for `error`, raised while `command`
// (the program itself, or one subcommand) parsed `args` (the words after its name). `label` is how
// the help is asked for ("gauge-bench render").
std::string usage_message(const CLI::App& command, const std::string& label, const std::vector<std::string>& args,
                          const CLI::ParseError& error);

// The problem the words show on their own, before any value is converted: an unknown option, a
// value missing, an option that takes one value given twice, an argument too many, a required one
// missing; empty when the words fit the table.
std::string misfit_arguments(const CLI::App& command, const std::string& label, const std::vector<std::string>& args);

// "-o/--output": every name of an option.
std::string option_names(const CLI::Option& option);

}  // namespace bench::cli
