#pragma once
// The bench's own words for a command line its option table refused: which option or argument is
// wrong, what it takes, and the nearest name when one was mistyped, instead of the option
// library's text.
#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace bench::cli {

// The message (without the "gauge-bench COMMAND: " prefix) for `error`, raised while `command`
// (the program itself, or one subcommand) parsed `args` (the words after its name), from the
// error's type and what the library kept of the words: those it could not place, and what each
// option took. `label` is how the help is asked for ("gauge-bench render").
std::string usage_message(const CLI::App& command, const std::string& label, const std::vector<std::string>& args,
                          const CLI::ParseError& error);

// "-o/--output": every name of an option.
std::string option_names(const CLI::Option& option);

}  // namespace bench::cli
