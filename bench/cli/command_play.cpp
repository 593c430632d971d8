// gauge-bench play: a gauge driven by a timeline, one picture per row.
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "bench/sys/printable_text.h"
#include "bench/view/token_quantities.h"
#include "bench/draw/png_output.h"
#include "bench/cli/command_line.h"
#include "bench/cli/commands.h"
#include "bench/view/gauge_view.h"
#include "bench/cli/output_file.h"
#include "bench/cli/progress_bar.h"
#include "bench/view/timeline.h"

namespace bench::cli {

namespace {

struct PlayOptions {
  std::string module;
  std::string timeline;
  GaugeOptions gauge;
  std::string output;
  std::optional<std::string> animation;
};

// Frame names sort in row order: the number's width is fixed by the row count, at least 5 digits.
std::string frame_name(size_t row, size_t rows) {
  const size_t width = std::max<size_t>(5, std::to_string(rows - 1).size());
  std::string number = std::to_string(row);
  return "frame_" + std::string(width - number.size(), '0') + number + ".png";
}

// How long the animation holds each row: until the next row's time; the last row as long as the
// one before it (a single row for one second).
std::vector<uint16_t> frame_delays(const Timeline& timeline) {
  std::vector<uint16_t> delays;
  const auto& rows = timeline.rows;
  for (size_t r = 0; r < rows.size(); ++r) {
    double seconds = 1.0;
    if (r + 1 < rows.size()) {
      seconds = rows[r + 1].time - rows[r].time;
    } else if (r > 0) {
      seconds = rows[r].time - rows[r - 1].time;
    }
    const double ms = std::round(seconds * 1000);
    if (ms > 65535)
      throw UsageError("--animation: row " + std::to_string(r + 1) + " would be held for " + std::to_string(seconds) +
                       " s; an animated PNG holds a frame at most 65.535 s");
    delays.push_back(static_cast<uint16_t>(ms));
  }
  return delays;
}

int run_play(const PlayOptions& o) {
  const GaugeSettings settings = gauge_settings(o.gauge);
  if (o.output == "-") throw UsageError("-o -: play writes its frames into a directory, not to standard output");
  OutputFiles outputs({o.module, o.timeline});
  outputs.check_directory("-o", o.output);
  if (o.animation) outputs.add("--animation", *o.animation);
  const Timeline timeline = read_timeline(o.timeline);
  const std::vector<uint16_t> delays = o.animation ? frame_delays(timeline) : std::vector<uint16_t>{};
  GaugeView view(o.module);
  const auto& cells = view.named_cells();
  for (const TimelineColumn& c : timeline.columns)
    if (!c.is_token && std::find(cells.begin(), cells.end(), c.name) == cells.end())
      throw BenchError("timeline column \"" + printable_excerpt(c.name) + "\": the gauge registers no named cell of that name");
  FrameDirectory frames(o.output);
  std::vector<std::vector<uint8_t>> animation_frames;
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
    std::vector<uint8_t> png = encode_png(view.canvas().surface());
    frames.write(frame_name(r, timeline.rows.size()), png);
    if (o.animation) animation_frames.push_back(std::move(png));
    progress.advance();
  }
  view.finish();
  if (o.animation) outputs.write({encode_animated_png(animation_frames, delays)});
  frames.commit();
  progress.finish();
  VariableValues set = settings.variables;
  for (const TimelineColumn& c : timeline.columns)
    if (c.is_token) set[c.token] = 0;
  warn_of_unread_tokens("play", set, tokens_read(view.elements()));
  return 0;
}

}  // namespace

CommandAction add_play_command(CLI::App& bench) {
  CLI::App* command = bench.add_subcommand("play", "one picture per row of a timeline");
  command->footer(
      "Reads the timeline (a header row \"time,COLUMN,...\", where each column is a host variable's token\n"
      "number or a named cell's name, then one row per frame: its time in seconds, never less than the\n"
      "row before's, and its values; an empty field keeps the value of the row before) and writes one\n"
      "picture per row into DIR, frame_00000.png and on (more digits for 100,000 rows or more). --set and\n"
      "--named give the values of variables and cells the timeline does not name. --animation also\n"
      "writes the frames as one animated PNG that holds each frame until the next row's time.\n"
      "\n" + std::string(runs_module_code));
  auto o = std::make_shared<PlayOptions>();
  add_module_argument(*command, o->module);
  command->add_option("--timeline", o->timeline, "the timeline to play, or - for standard input")
      ->required()
      ->type_name("FILE.csv");
  add_gauge_options(*command, o->gauge);
  command->add_option("--animation", o->animation, "also write the frames as one animated PNG")->type_name("FILE.png");
  add_output_option(*command, o->output, "DIR", "the directory to write the frames into");
  return [o] { return run_play(*o); };
}

}  // namespace bench::cli
