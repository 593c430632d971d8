// gauge-bench play: a gauge driven by a timeline, one picture per row.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "command_line.h"
#include "commands.h"
#include "gauge_view.h"
#include "progress_bar.h"
#include "timeline.h"

namespace bench::cli {

namespace {

struct PlayOptions {
  std::string module;
  std::string timeline;
  GaugeOptions gauge;
  std::string output;
};

void make_directory(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) throw BenchError("cannot write into \"" + dir + "\": it is not a directory");
    return;
  }
  if (::mkdir(dir.c_str(), 0777) != 0) throw BenchError("cannot make directory \"" + dir + "\": " + std::strerror(errno));
}

int run_play(const PlayOptions& o) {
  const GaugeSettings settings = gauge_settings(o.gauge);
  const Timeline timeline = read_timeline(o.timeline);
  GaugeView view(o.module);
  const auto cells = view.session().host().named_cells();
  for (const TimelineColumn& c : timeline.columns)
    if (!c.is_token && std::find(cells.begin(), cells.end(), c.name) == cells.end())
      throw BenchError("timeline column \"" + c.name + "\": the gauge registers no named cell of that name");
  make_directory(o.output);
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
    write_png_atomically(view.canvas().surface(), o.output + name);
    progress.advance();
  }
  progress.finish();
  return 0;
}

}  // namespace

CommandAction add_play_command(CLI::App& bench) {
  CLI::App* command = bench.add_subcommand("play", "one picture per row of a timeline");
  command->footer(
      "Reads the timeline (a header row \"time,COLUMN,...\", where each column is a host variable's token\n"
      "number or a named cell's name, then one row of numbers per frame; an empty field keeps the value\n"
      "of the row before) and writes one picture per row into DIR, frame_00000.png and on. --set and\n"
      "--named give the values of variables and cells the timeline does not name.\n");
  auto o = std::make_shared<PlayOptions>();
  command->add_option("MODULE", o->module, "the gauge module to load")->required()->type_name("");
  command->add_option("--timeline", o->timeline, "the timeline to play")->required()->type_name("FILE.csv");
  add_gauge_options(*command, o->gauge);
  add_output_option(*command, o->output, "DIR", "the directory to write the frames into");
  return [o] { return run_play(*o); };
}

}  // namespace bench::cli
