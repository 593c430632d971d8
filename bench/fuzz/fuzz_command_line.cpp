// Any bytes as a gauge-bench command line: the input split at zero bytes into arguments, parsed
// by the program's own option tables (every command, as main sets them up, but no command run),
// and each argument also read by the shared value parsers (--set, --named, numbers). A usage
// error (CLI11's or the bench's) is the answer to a bad line, and CLI11's is put in the bench's
// words as main puts it, which must say something; anything else is a crash. A parsed command's
// help is formatted too, as --help would print it.
#include <CLI/CLI.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/cli/command_line.h"
#include "bench/cli/commands.h"
#include "bench/cli/help_formatter.h"
#include "bench/cli/usage_messages.h"
#include "bench/fuzz/fuzz_check.h"

namespace {

void read_values(const std::string& argument) {
  using namespace bench::cli;
  const auto quietly = [](auto parse) {
    try {
      parse();
    } catch (const bench::BenchError&) {
    }
  };
  quietly([&] { parse_token_setting(argument); });
  quietly([&] { parse_named_setting(argument); });
  quietly([&] { parse_number(argument, "fuzz"); });
  quietly([&] { parse_whole(argument, "fuzz", INT32_MIN, INT32_MAX); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> arguments(1);
  for (size_t i = 0; i < size && arguments.size() < 64; ++i) {
    if (data[i] == 0)
      arguments.emplace_back();
    else
      arguments.back() += static_cast<char>(data[i]);
  }
  for (const std::string& argument : arguments) read_values(argument);

  CLI::App app{"fuzz", "gauge-bench"};
  app.formatter(std::make_shared<bench::cli::HelpFormatter>());
  app.require_subcommand(1);
  // Each action owns the storage its command's options parse into, so it is kept (and not run).
  std::vector<bench::cli::CommandAction> actions;
  for (auto add : {bench::cli::add_info_command, bench::cli::add_sample_command, bench::cli::add_render_command,
                   bench::cli::add_sweep_command, bench::cli::add_play_command, bench::cli::add_panel_command})
    actions.push_back(add(app));
  // CLI11 takes the arguments last first, without the program's name.
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  try {
    app.parse(reversed);
    for (const CLI::App* command : app.get_subcommands()) (void)command->help("gauge-bench");
  } catch (const CLI::ParseError& e) {
    const CLI::App* command = nullptr;
    for (const CLI::App* sub : app.get_subcommands({})) command = sub->get_name() == arguments[0] ? sub : command;
    if (command && arguments[0] != "help") {
      const std::vector<std::string> words(arguments.begin() + 1, arguments.end());
      bench::fuzz::check(!bench::cli::usage_message(*command, "gauge-bench " + arguments[0], words, e).empty());
    }
  } catch (const CLI::Error&) {
  } catch (const bench::BenchError&) {
  }
  return 0;
}
