#pragma once
// The options of the commands that draw a panel configuration (panel, play --panel, serve
// --panel): the gauges folder, the scale and the window, and the checked plan of the panel they
// give.
#include <optional>
#include <string>

#include "bench/cli/command_line.h"
#include "bench/view/panel.h"

namespace bench::cli {

struct PanelOptions {
  std::string config;                 // PANEL.cfg
  std::string gauges;                 // --gauges DIR, empty for the default
  std::string scale;                  // --scale F, empty for 1
  std::optional<std::string> window;  // --window N
};

// --gauges, --scale and --window (the configuration itself is each command's own option).
void add_panel_options(Command& command, PanelOptions& options);

// The setup the options give; throws UsageError for a value that is malformed.
PanelSetup panel_setup(const PanelOptions& options);
// Reads the configuration and resolves it against the gauges folder.
PanelDescription panel_description(const PanelOptions& options, const PanelSetup& setup);
// Reads the configuration and checks it against the gauges folder; throws UsageError for an
// option's value that is malformed or does not fit the panel, BenchError for a fault of a file.
PanelPlan panel_plan(const PanelOptions& options);

}  // namespace bench::cli
