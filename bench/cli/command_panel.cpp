// gauge-bench panel: the three gauges side by side at one set of values.
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "../draw/canvas.h"
#include "command_line.h"
#include "commands.h"
#include "gauge_view.h"
#include "sheet_label.h"

namespace bench::cli {

namespace {

constexpr const char* usage = R"(usage: gauge-bench panel [--modules DIR] [--dravel M] [--kestrune M] [--ombrisk M]
                         [--set TOKEN=VALUE]... [--named NAME=INT]... [--night] -o FILE.png

Draws the fuel-flow, flight-display and turbine-temperature gauges side by side, each captioned
with its name. The modules are the files given, or those in --modules DIR: the shipped
Dravel.dll, Kestrune.dll and Ombrisk.gau, or else the native Dravel.so, Kestrune.so and
Ombrisk.so. By default DIR is the win32 build's modules folder (../../win32/modules from this
program) when it holds them, else the native modules beside this program. A module not given and
not present there is left out with a note. Runs each module's code in a gauge host process
(a PE module under Wine). --set applies to every gauge; --named to every gauge that
registers the cell (at least one must).
)";

constexpr int margin = 16;
constexpr int caption_height = 28;

std::string real_path(const std::string& path) {
  char buffer[PATH_MAX];
  return ::realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

}  // namespace

int run_panel(const Args& raw) {
  const Arguments args(raw, {.with_value = {"--modules", "--dravel", "--kestrune", "--ombrisk", "--set", "--named", "-o",
                                            "--output"},
                             .flags = {"--night"}});
  if (args.help()) {
    std::cout << usage;
    return 0;
  }
  args.expect_positional(0, "");
  const GaugeSettings settings = gauge_settings(args);
  const std::string output = output_option(args, "FILE.png");
  const std::string dir = args.optional("--modules").value_or(default_module_dir());

  std::vector<std::string> paths;
  std::vector<std::string> notes;  // printed once the panel is written, so that an error stays one line
  bool dir_checked = false;
  for (const auto& [option, module] : {std::pair{"--dravel", "Dravel"}, {"--kestrune", "Kestrune"}, {"--ombrisk", "Ombrisk"}}) {
    if (auto given = args.optional(option)) {
      paths.push_back(*given);  // a module named on the command line must load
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
  write_png_atomically(panel.surface(), output);
  for (const std::string& note : notes) std::cerr << note << "\n";
  return 0;
}

}  // namespace bench::cli
