#pragma once
// The layout of gauge-bench's help, for the option-table library.
#include <CLI/CLI.hpp>

#include <string>

namespace bench::cli {

// Help laid out as the usage line first, then what the command does, its arguments and options.
class HelpFormatter : public CLI::Formatter {
 public:
  HelpFormatter();
  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override;
};

}  // namespace bench::cli
