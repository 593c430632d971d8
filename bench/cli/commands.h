#pragma once
// The subcommands of gauge-bench. Each adds its own option table to the program's parser, which
// gives its parsing, its --help and its usage errors, and returns the action that runs it once
// the arguments are parsed: that returns the exit status and throws UsageError or BenchError.
#include <functional>

namespace CLI {
class App;
}

namespace bench::cli {

using CommandAction = std::function<int()>;

CommandAction add_info_command(CLI::App& bench);
CommandAction add_sample_command(CLI::App& bench);
CommandAction add_render_command(CLI::App& bench);
CommandAction add_sweep_command(CLI::App& bench);
CommandAction add_play_command(CLI::App& bench);
CommandAction add_panel_command(CLI::App& bench);
CommandAction add_serve_command(CLI::App& bench);
CommandAction add_check_command(CLI::App& bench);
CommandAction add_bitmaps_command(CLI::App& bench);
CommandAction add_reskin_command(CLI::App& bench);

}  // namespace bench::cli
