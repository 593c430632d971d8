#pragma once
// The subcommands of gauge-bench. Each takes the arguments after its name, prints its usage for
// --help, and returns the exit status; errors are thrown (UsageError, BenchError).
#include <string>
#include <vector>

namespace bench::cli {

using Args = std::vector<std::string>;

int run_info(const Args& args);
int run_sample(const Args& args);
int run_render(const Args& args);
int run_sweep(const Args& args);
int run_play(const Args& args);
int run_panel(const Args& args);
int run_serve(const Args& args);

}  // namespace bench::cli
