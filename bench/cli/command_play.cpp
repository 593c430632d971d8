// gauge-bench play: a gauge driven by a timeline, one picture per row.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "command_line.h"
#include "commands.h"
#include "gauge_view.h"
#include "progress_bar.h"
#include "timeline.h"

namespace bench::cli {

namespace {

constexpr const char* usage = R"(usage: gauge-bench play MODULE --timeline FILE.csv [--set TOKEN=VALUE]... [--named NAME=INT]... [--night] -o DIR

Reads the timeline (a header row "time,COLUMN,...", where each column is a host variable's token
number or a named cell's name, then one row of numbers per frame; an empty field keeps the value
of the row before) and writes one picture per row into DIR, frame_00000.png and on. --set and
--named give the values of variables and cells the timeline does not name.

Runs the module's code, in a gauge host process of its own: natively gauge-host, for a PE module
gauge-host.exe under Wine (see gauge-bench --help).
)";

void make_directory(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) throw BenchError("cannot write into \"" + dir + "\": it is not a directory");
    return;
  }
  if (::mkdir(dir.c_str(), 0777) != 0) throw BenchError("cannot make directory \"" + dir + "\": " + std::strerror(errno));
}

}  // namespace

int run_play(const Args& raw) {
  const Arguments args(raw, {.with_value = {"--timeline", "--set", "--named", "-o", "--output"}, .flags = {"--night"}});
  if (args.help()) {
    std::cout << usage;
    return 0;
  }
  args.expect_positional(1, "MODULE");
  const GaugeSettings settings = gauge_settings(args);
  const std::string dir = output_option(args, "DIR");
  const Timeline timeline = read_timeline(args.required("--timeline"));
  GaugeView view(args.positional()[0]);
  const auto& cells = view.named_cells();
  for (const TimelineColumn& c : timeline.columns)
    if (!c.is_token && std::find(cells.begin(), cells.end(), c.name) == cells.end())
      throw BenchError("timeline column \"" + c.name + "\": the gauge registers no named cell of that name");
  make_directory(dir);
  ProgressBar progress("play", static_cast<int>(timeline.rows.size()));
  for (size_t r = 0; r < timeline.rows.size(); ++r) {
    GaugeSettings frame = settings;
    for (size_t i = 0; i < timeline.columns.size(); ++i) {
      const TimelineColumn& c = timeline.columns[i];
      if (c.is_token) {
        frame.variables[c.token] = timeline.rows[r].values[i];
      } else {
        frame.named.emplace_back(c.name, static_cast<int32_t>(timeline.rows[r].values[i]));
      }
    }
    view.apply(frame);
    view.render(settings.night);
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%05zu.png", r);
    write_png_atomically(view.canvas().surface(), dir + name);
    progress.advance();
  }
  progress.finish();
  return 0;
}

}  // namespace bench::cli
