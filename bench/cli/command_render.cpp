// gauge-bench render: one picture of a gauge at the given values.
#include <iostream>

#include "command_line.h"
#include "commands.h"
#include "gauge_view.h"

namespace bench::cli {

namespace {

constexpr const char* usage = R"(usage: gauge-bench render MODULE [--set TOKEN=VALUE]... [--named NAME=INT]... [--night] -o FILE.png

Draws the gauge after one step with the host variables set by --set (unset ones are 0) and the
named cells set by --named. --night dims every element that is not lit (image-flag bit 2).

Runs the module's code, in a gauge host process of its own: natively gauge-host, for a PE module
gauge-host.exe under Wine (see gauge-bench --help).
)";

}  // namespace

int run_render(const Args& raw) {
  const Arguments args(raw, {.with_value = {"--set", "--named", "-o", "--output"}, .flags = {"--night"}});
  if (args.help()) {
    std::cout << usage;
    return 0;
  }
  args.expect_positional(1, "MODULE");
  const GaugeSettings settings = gauge_settings(args);
  const std::string output = output_option(args, "FILE.png");
  GaugeView view(args.positional()[0]);
  view.apply(settings);
  view.render(settings.night);
  write_png_atomically(view.canvas().surface(), output);
  return 0;
}

}  // namespace bench::cli
