#pragma once
// A panel configuration resolved against a gauges folder without running any module: each
// window's background and the units its gauges stand in, and each gauge line's module file, the
// gauge its Linkage lists and the gauge's own size, so that where every gauge stands is known.
// What cannot be resolved is kept as the line's error rather than thrown, so that a view of the
// whole panel (panel --json, an editor) can show every line; the commands that draw refuse the
// first error of the windows they draw.
//
// The layout warnings are a function of the description alone, so that an editor can ask for
// them again after each edit.
#include <optional>
#include <string>
#include <vector>

#include "bench/view/panel_config.h"

namespace bench::cli {

// How a gauge line found its module.
enum class GaugeFound {
  module_and_gauge,  // MODULE!GAUGE: the module file MODULE lists GAUGE
  gauge_name,        // GAUGE alone: the one module of the folder whose Linkage lists it
  module_file,       // GAUGE alone: no module lists it, and it names a module file of one gauge
};

struct DescribedGauge {
  std::string error;        // why the line does not resolve (without "FILE:LINE: gaugeNN: "); empty when it does
  std::string module_path;  // the module file
  std::string gauge_name;   // the gauge its Linkage lists
  GaugeFound found = GaugeFound::module_and_gauge;
  int own_width = 0, own_height = 0;  // the gauge's own picture, in pixels
  // The gauge's box in the window's design units: at its position, at its own size, at width W
  // with its aspect kept, or W x H.
  double x = 0, y = 0, width = 0, height = 0;
  bool resolved() const { return error.empty(); }
};

struct DescribedWindow {
  std::string background_path;   // the background bitmap's file; empty without one
  std::string background_error;  // why file= does not give a background (without "FILE:LINE: "); empty when it does
  int bitmap_width = 0, bitmap_height = 0;  // the background's own pixels
  // The units gauges stand in: size_mm=W,H, or else the background's pixels (0 x 0 when neither
  // can be known, the background being at fault).
  int design_width = 0, design_height = 0;
  std::vector<DescribedGauge> gauges;  // one per gauge line, in the configuration's order
};

struct PanelDescription {
  PanelConfig config;
  std::string gauges_dir;
  std::vector<DescribedWindow> windows;  // one per window of the configuration, in its order
};

// Resolves every window and gauge line; throws BenchError only for a gauges folder that cannot
// be read.
PanelDescription describe_panel(PanelConfig config, const std::string& gauges_dir);

// A warning about the layout, at the line it concerns and naming the other line it meets.
struct PanelWarning {
  int line = 0;
  int other_line = 0;  // 0 when it concerns one line
  std::string text;    // without "FILE:LINE: warning: "
};

// Gauges whose boxes overlap, a gauge partly or wholly outside its window, and a module file
// placed more than once on the panel (the host attaches a module file once).
std::vector<PanelWarning> layout_warnings(const PanelDescription& description);
// "FILE:LINE: warning: TEXT"
std::string warning_line(const PanelConfig& config, const PanelWarning& warning);

// The one-line remarks of the description: the unread keys, what is read but takes no effect,
// and which module each gauge line that names no module resolved to.
std::vector<std::string> description_notes(const PanelDescription& description);

// The module file of a MODULE!GAUGE line in the gauges folder: MODULE.dll or MODULE.gau in any
// case, or else the native twin MODULE.so. Throws BenchError saying where it looked, or naming
// the files when more than one matches.
std::string find_panel_module(const std::string& gauges_dir, const std::string& module);

}  // namespace bench::cli
