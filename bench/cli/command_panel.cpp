// gauge-bench panel: the windows of a panel configuration, each gauge placed and scaled as the
// host lays it out, at one set of values.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <memory>
#include <optional>

#include "bench/cli/command_line.h"
#include "bench/cli/commands.h"
#include "bench/cli/output_file.h"
#include "bench/cli/panel_options.h"
#include "bench/draw/png_output.h"
#include "bench/sys/printable_text.h"

namespace bench::cli {

namespace {

struct PanelCommandOptions {
  PanelOptions panel;
  GaugeOptions gauge;
  std::string output;
  // The options of the three-in-a-row picture that a configuration replaces.
  std::string dravel, kestrune, ombrisk, modules;
};

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// -o names a folder of pictures when it is one, ends in "/" or does not end in ".png".
bool names_folder(const std::string& output) {
  if (output == "-") return false;
  if (output.ends_with('/') || is_directory(output)) return true;
  std::string tail = output.size() >= 4 ? output.substr(output.size() - 4) : output;
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
  return tail != ".png";
}

constexpr const char* output_shape = "FILE.png|DIR";
constexpr const char* output_help = "the picture, - for standard output, or a folder of pictures";

int run_panel(const PanelCommandOptions& o) {
  for (const auto& [option, value] : {std::pair{"--dravel", &o.dravel},
                                      {"--kestrune", &o.kestrune},
                                      {"--ombrisk", &o.ombrisk},
                                      {"--modules", &o.modules}})
    if (!value->empty())
      throw UsageError(std::string(option) +
                       " is gone: the panel is drawn from a panel configuration, such as examples/panel/panel.cfg "
                       "(gauge-bench panel PANEL.cfg --gauges DIR -o panel.png)");
  // The configuration is asked for before the output, which the option table leaves to here.
  if (o.panel.config.empty()) throw UsageError("PANEL.cfg is required: the panel configuration to draw");
  if (o.output.empty())
    throw UsageError(std::string("-o/--output ") + output_shape + " is required (" + output_help + ")");
  const GaugeSettings settings = gauge_settings(o.gauge);
  PanelPlan plan = panel_plan(o.panel);
  const bool to_folder = names_folder(o.output);

  OutputFiles outputs(plan.input_files());
  const PanelConfig& config = plan.config();
  const size_t windows = plan.window_count();
  if (!to_folder) {
    if (windows > 1)
      throw UsageError("-o " + o.output + ": " + config.path + " has " + std::to_string(windows) +
                       " windows; -o DIR writes one picture each, or --window N draws one");
    outputs.add("-o", o.output);
  }

  Panel panel(std::move(plan));
  panel.apply(settings);
  panel.draw(settings.night);
  panel.finish();
  if (!to_folder) {
    outputs.write({encode_png(panel.windows().front().canvas().surface())});
  } else {
    // The folder and each picture's place in it are checked like any output: none may be an input.
    std::vector<std::string> names;
    for (const PanelWindow& w : panel.windows()) names.push_back(w.picture_name());
    const std::unique_ptr<FrameDirectory> pictures = outputs.frames("-o", o.output, names, FrameDirectory::Older::kept);
    for (size_t i = 0; i < panel.windows().size(); ++i)
      pictures->write(i, encode_png(panel.windows()[i].canvas().surface()));
    pictures->commit();
  }
  for (const std::string& note : panel.notes()) std::cerr << "gauge-bench panel: " << printable_text(note) << "\n";
  warn_of_unread_tokens("panel", settings.variables, panel.tokens_read());
  return 0;
}

}  // namespace

CommandAction add_panel_command(CLI::App& bench) {
  Command* command = add_command(bench, "panel", "the windows of a panel configuration (panel.cfg)");
  command->footer(
      "Draws each [WindowNN] of the panel configuration as the host lays it out: a picture of the window's\n"
      "size_mm (or its background's size) times --scale, with its file= bitmap stretched over it (a plain\n"
      "dark grey without one), and each gaugeNN=MODULE!GAUGE NAME, X, Y[, W[, H]] line's gauge at X, Y:\n"
      "at its own size, scaled to width W with its aspect kept, or to the box W x H. The module is\n"
      "MODULE.dll or MODULE.gau (any case) in --gauges DIR, or else the native MODULE.so; DIR is by\n"
      "default the win32 build's modules folder (../../win32/modules from this program) when it holds a\n"
      "module, else the native modules beside this program. Every gauge line runs its own gauge host, so\n"
      "a gauge may stand twice. --set and --night apply to every gauge; --named sets a cell of the panel,\n"
      "which reaches every gauge that registers it (at least one must).\n"
      "\n"
      "-o FILE.png (or -) writes a panel of one window, or the one --window N names; -o DIR (a folder, a\n"
      "name ending in / or not in .png) writes every window, each as IDENT.png after its ident= or as\n"
      "windowNN.png. A fault of the configuration names its file and line.\n"
      "\n"
      "Runs each module's code in a gauge host process of its own: natively gauge-host, for a PE module\n"
      "gauge-host.exe under Wine (see gauge-bench --help).\n");
  auto o = std::make_shared<PanelCommandOptions>();
  command->add_option("PANEL", o->panel.config, "the panel configuration")->type_name("PANEL.cfg");
  add_panel_options(*command, o->panel);
  add_gauge_options(*command, o->gauge);
  // Required, but checked by run_panel after the configuration, so that a bare `panel` asks for that first.
  command->add_option("-o,--output", o->output, output_help)->type_name(output_shape);
  for (auto [name, value] : {std::pair{"--dravel", &o->dravel},
                             {"--kestrune", &o->kestrune},
                             {"--ombrisk", &o->ombrisk},
                             {"--modules", &o->modules}})
    command->add_option(name, *value)->group("");  // hidden: named only to say what replaced them
  return [o] { return run_panel(*o); };
}

}  // namespace bench::cli
