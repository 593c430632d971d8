// gauge-bench panel: the three gauges side by side at one set of values.
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>

#include "bench/view/token_quantities.h"
#include "bench/draw/canvas.h"
#include "bench/draw/png_output.h"
#include "bench/cli/command_line.h"
#include "bench/cli/commands.h"
#include "bench/view/gauge_view.h"
#include "bench/cli/output_file.h"
#include "bench/cli/draw_caption.h"

namespace bench::cli {

namespace {

struct PanelOptions {
  std::string modules;
  std::optional<std::string> dravel, kestrune, ombrisk;
  GaugeOptions gauge;
  std::string output;
};

constexpr int margin = 16;
constexpr int caption_height = 28;

std::string real_path(const std::string& path) {
  char buffer[PATH_MAX];
  return ::realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

int run_panel(const PanelOptions& o) {
  const GaugeSettings settings = gauge_settings(o.gauge);
  const std::string& output = o.output;
  const std::string dir = o.modules.empty() ? default_module_dir() : o.modules;

  std::vector<std::string> paths;
  std::vector<std::string> notes;  // printed once the panel is written, so that an error stays one line
  bool dir_checked = false;
  for (const auto& [given, module] : {std::pair{&o.dravel, "Dravel"}, {&o.kestrune, "Kestrune"}, {&o.ombrisk, "Ombrisk"}}) {
    if (*given) {
      paths.push_back(**given);  // a module named on the command line must load
      continue;
    }
    if (!dir_checked) {
      struct stat st {};
      if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw BenchError("--modules \"" + dir + "\" is not a directory");
      dir_checked = true;
    }
    if (const std::string path = module_file_in(dir, module); !path.empty()) {
      paths.push_back(path);
    } else {
      notes.push_back("gauge-bench panel: note: \"" + dir + "\" holds no " + module + " module; the panel leaves it out");
    }
  }
  if (paths.empty()) throw BenchError("no module found in \"" + dir + "\"");
  for (size_t i = 0; i < paths.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (real_path(paths[i]) == real_path(paths[j]))
        throw UsageError("\"" + paths[i] + "\" is given twice; each gauge of the panel needs a module of its own");

  OutputFiles outputs(paths);
  outputs.add("-o", output);
  std::vector<std::unique_ptr<GaugeView>> views;
  for (const std::string& path : paths) views.push_back(std::make_unique<GaugeView>(path));
  for (const auto& [name, value] : settings.named) {
    bool registered = false;
    for (const auto& v : views) {
      const auto& cells = v->named_cells();
      registered = registered || std::find(cells.begin(), cells.end(), name) != cells.end();
    }
    if (!registered) throw BenchError("--named " + name + ": no gauge of the panel registers a cell of that name");
  }
  int width = margin, height = 0;
  for (auto& v : views) {
    GaugeSettings own = settings;
    const auto& cells = v->named_cells();
    std::erase_if(own.named, [&](const auto& n) { return std::find(cells.begin(), cells.end(), n.first) == cells.end(); });
    v->apply(own);
    v->render(settings.night);
    width += v->drawer().width() + margin;
    height = std::max(height, v->drawer().height());
  }
  for (auto& v : views) v->finish();
  Canvas panel(width, margin + height + caption_height + margin);
  panel.clear(settings.night);
  cairo_t* cr = panel.context();
  int x = margin;
  for (auto& v : views) {
    const int w = v->drawer().width();
    const int h = v->drawer().height();
    const int y = margin + (height - h) / 2;
    cairo_set_source_surface(cr, v->canvas().surface(), x, y);
    cairo_paint(cr);
    draw_caption(cr, v->drawer().gauge_name(), x, margin + height, w, caption_height);
    x += w + margin;
  }
  outputs.write({encode_png(panel.surface())});
  for (const std::string& note : notes) std::cerr << note << "\n";
  std::vector<int32_t> read;
  for (const auto& v : views)
    for (int32_t token : tokens_read(v->elements())) read.push_back(token);
  std::sort(read.begin(), read.end());
  read.erase(std::unique(read.begin(), read.end()), read.end());
  warn_of_unread_tokens("panel", settings.variables, read);
  return 0;
}

}  // namespace

CommandAction add_panel_command(CLI::App& bench) {
  CLI::App* command = bench.add_subcommand("panel", "the three gauges side by side");
  command->footer(
      "Draws the fuel-flow, flight-display and turbine-temperature gauges side by side, each captioned\n"
      "with its name. The modules are the files given, or those in --modules DIR: the shipped\n"
      "Dravel.dll, Kestrune.dll and Ombrisk.gau, or else the native Dravel.so, Kestrune.so and\n"
      "Ombrisk.so. By default DIR is the win32 build's modules folder (../../win32/modules from this\n"
      "program) when it holds them, else the native modules beside this program. A module not given and\n"
      "not present there is left out with a note. --set applies to every gauge; --named to every gauge\n"
      "that registers the cell (at least one must).\n"
      "\n"
      "Runs each module's code in a gauge host process of its own: natively gauge-host, for a PE module\n"
      "gauge-host.exe under Wine (see gauge-bench --help).\n");
  auto o = std::make_shared<PanelOptions>();
  command->add_option("--modules", o->modules, "where to find the three modules")->type_name("DIR");
  command->add_option("--dravel", o->dravel, "the fuel-flow module")->type_name("MODULE");
  command->add_option("--kestrune", o->kestrune, "the flight-display module")->type_name("MODULE");
  command->add_option("--ombrisk", o->ombrisk, "the turbine-temperature module")->type_name("MODULE");
  add_gauge_options(*command, o->gauge);
  add_output_option(*command, o->output, "FILE.png");
  return [o] { return run_panel(*o); };
}

}  // namespace bench::cli
