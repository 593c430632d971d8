// gauge-bench play: a gauge driven by a timeline, one picture per row.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <optional>

#include "bench/sys/printable_text.h"
#include "bench/view/token_table.h"
#include "bench/draw/png_output.h"
#include "bench/view/frame_source.h"
#include "bench/cli/command_line.h"
#include "bench/cli/commands.h"
#include "bench/cli/output_file.h"
#include "bench/cli/panel_options.h"
#include "bench/cli/progress_bar.h"
#include "bench/view/timeline.h"

namespace bench::cli {

namespace {

struct PlayOptions {
  std::string module;
  PanelOptions panel;  // --panel PANEL.cfg instead of MODULE: one window of a panel
  std::string timeline;
  std::string time_unit;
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
    // The timeline's times, not the command line, are at fault here: a file's fault, exit 1.
    if (ms > 65535)
      throw BenchError("--animation: row " + std::to_string(r + 1) + " of the timeline would be held for " +
                       readable_number(seconds) + " s; an animated PNG holds a frame at most 65.535 s" +
                       (timeline.time_unit.empty() ? " (if the times are milliseconds, say so: --time-unit ms)" : ""));
    delays.push_back(static_cast<uint16_t>(ms));
  }
  return delays;
}

// A variable or cell the timeline names takes its value from the timeline in every row: a --set or
// --named of it too would be ignored.
void refuse_overrides(const PlayOptions& o, const Timeline& timeline) {
  for (const TimelineColumn& c : timeline.columns) {
    const std::string column = "the timeline's column \"" + printable_text(c.header) + "\"";
    if (c.is_token) {
      for (const std::string& text : o.gauge.set)
        if (parse_token_setting(text).first == c.token)
          throw UsageError("--set " + printable_text(text) + ": " + column + " sets token " + std::to_string(c.token) +
                           " in every row; leave the --set out");
    } else {
      for (const std::string& text : o.gauge.named)
        if (parse_named_setting(text).first == c.name)
          throw UsageError("--named " + printable_text(text) + ": " + column + " sets the cell in every row; leave the --named out");
    }
  }
}

int run_play(const PlayOptions& o) {
  const GaugeSettings settings = gauge_settings(o.gauge);
  if (o.output == "-") throw UsageError("-o -: play writes its frames into a directory, not to standard output");
  if (o.module.empty() == o.panel.config.empty())
    throw UsageError(o.module.empty() ? "MODULE or --panel PANEL.cfg is required: what to play"
                                      : "MODULE and --panel both given: play one gauge or one panel's window");
  // A panel is checked first, as far as it can be without running a module: its files are inputs.
  std::optional<PanelPlan> plan;
  std::vector<std::string> inputs{o.module, o.timeline};
  if (!o.panel.config.empty()) {
    plan.emplace(panel_plan(o.panel));
    if (plan->window_count() != 1)
      throw UsageError("--panel " + o.panel.config + " has " + std::to_string(plan->window_count()) +
                       " windows; --window N names the one to play");
    inputs = plan->input_files();
    inputs.push_back(o.timeline);
  }
  OutputFiles outputs(inputs);
  outputs.check_directory("-o", o.output);
  if (o.animation) outputs.add("--animation", *o.animation);
  const Timeline timeline = read_timeline(o.timeline, o.time_unit);
  if (!timeline.warning.empty()) std::cerr << "gauge-bench play: " << printable_text(timeline.warning) << "\n";
  refuse_overrides(o, timeline);
  const std::vector<uint16_t> delays = o.animation ? frame_delays(timeline) : std::vector<uint16_t>{};
  const std::unique_ptr<FrameSource> source =
      plan ? panel_frames(std::make_unique<Panel>(std::move(*plan))) : gauge_frames(o.module);
  const std::vector<std::string> cells = source->named_cells();
  for (const TimelineColumn& c : timeline.columns)
    if (!c.is_token && std::find(cells.begin(), cells.end(), c.name) == cells.end())
      throw BenchError("timeline column \"" + printable_excerpt(c.name) + "\": " +
                       (plan ? "no gauge of the panel registers a" : "the gauge registers no") + " named cell of that name");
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
    source->apply(frame);
    std::vector<uint8_t> png = encode_png(source->draw(settings.night));
    frames.write(frame_name(r, timeline.rows.size()), png);
    if (o.animation) animation_frames.push_back(std::move(png));
    progress.advance();
  }
  source->finish();
  if (o.animation) outputs.write({encode_animated_png(animation_frames, delays)});
  frames.commit();
  progress.finish();
  VariableValues set = settings.variables;
  for (const TimelineColumn& c : timeline.columns)
    if (c.is_token) set[c.token] = 0;
  warn_of_unread_tokens("play", set, source->tokens_read());
  return 0;
}

}  // namespace

CommandAction add_play_command(CLI::App& bench) {
  CLI::App* command = bench.add_subcommand("play", "one picture per row of a timeline");
  command->footer(
      "Reads the timeline (a header row \"time,COLUMN,...\", where each column is a host variable's token\n"
      "number, its quantity (\"pitch\", \"fuel flow\") or a named cell's name, then one row per frame: its\n"
      "time, never less than the row before's, and its values; an empty field keeps the value of the row\n"
      "before) and writes one picture per row into DIR, frame_00000.png and on (more digits for 100,000\n"
      "rows or more). Fields are separated by commas, semicolons or tabs, as the header has them; with\n"
      "semicolons or tabs a number may have a decimal comma. Times are in seconds unless the header says\n"
      "\"time_ms\" or \"time (min)\", or --time-unit does. --set and --named give the values of variables\n"
      "and cells the timeline does not name. --animation also writes the frames as one animated PNG that\n"
      "holds each frame until the next row's time.\n"
      "\n"
      "With --panel PANEL.cfg instead of MODULE, each picture is the panel's window (the one --window N\n"
      "names, if it has several) as gauge-bench panel draws it, every gauge at its place, all driven by\n"
      "the same rows; a named cell's column reaches every gauge that registers the cell.\n"
      "\n" + std::string(runs_module_code));
  auto o = std::make_shared<PlayOptions>();
  command->add_option("MODULE", o->module, "the gauge module to load")->type_name("");
  command->add_option("--panel", o->panel.config, "play a panel's window instead of one gauge")->type_name("PANEL.cfg");
  add_panel_options(*command, o->panel);
  command->add_option("--timeline", o->timeline, "the timeline to play, or - for standard input")
      ->required()
      ->type_name("FILE.csv");
  add_time_unit_option(*command, o->time_unit);
  add_gauge_options(*command, o->gauge);
  command->add_option("--animation", o->animation, "also write the frames as one animated PNG")->type_name("FILE.png");
  add_output_option(*command, o->output, "DIR", "the directory to write the frames into");
  return [o] { return run_play(*o); };
}

}  // namespace bench::cli
