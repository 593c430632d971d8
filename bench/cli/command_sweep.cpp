// gauge-bench sweep: a contact sheet of a gauge as one variable runs across a range.
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <sstream>

#include "bench/draw/canvas.h"
#include "bench/draw/png_output.h"
#include "command_line.h"
#include "commands.h"
#include "gauge_view.h"
#include "progress_bar.h"
#include "sheet_label.h"

namespace bench::cli {

namespace {

constexpr int gap = 8;
constexpr int caption_height = 26;

struct SweepOptions {
  std::string module;
  std::string var;
  double from = 0, to = 0;
  int steps = 0;
  std::optional<int> columns;
  GaugeOptions gauge;
  std::string output;
  std::optional<std::string> animation;
  std::optional<int> delay_ms;
};

std::string value_text(double v) {
  std::ostringstream s;
  s.precision(8);
  s << v;
  return s.str();
}

int run_sweep(const SweepOptions& o) {
  GaugeSettings settings = gauge_settings(o.gauge);
  const bool by_token = !o.var.empty() && (std::isdigit(static_cast<unsigned char>(o.var[0])) || o.var[0] == '-');
  const int32_t token = by_token ? static_cast<int32_t>(parse_whole(o.var, "--var", INT32_MIN, INT32_MAX)) : 0;
  if (by_token && token == 0) throw UsageError("--var 0: token 0 names no variable");
  const int steps = o.steps;
  const int columns = std::min(o.columns.value_or(static_cast<int>(std::ceil(std::sqrt(static_cast<double>(steps))))), steps);
  if (o.delay_ms && !o.animation) throw UsageError("--delay goes with --animation");
  const auto delay_ms = static_cast<uint16_t>(o.delay_ms.value_or(120));
  std::vector<std::vector<uint8_t>> frames;

  GaugeView view(o.module);
  if (!by_token) {
    const auto cells = view.session().host().named_cells();
    if (std::find(cells.begin(), cells.end(), o.var) == cells.end())
      throw BenchError("--var " + o.var + ": the gauge registers no named cell of that name");
  }
  const int frame_w = view.drawer().width();
  const int frame_h = view.drawer().height();
  const int rows = (steps + columns - 1) / columns;
  Canvas sheet(gap + columns * (frame_w + gap), gap + rows * (frame_h + caption_height + gap));
  sheet.clear(false);
  cairo_t* cr = sheet.context();
  cairo_set_source_rgb(cr, 0.12, 0.12, 0.13);
  cairo_paint(cr);
  ProgressBar progress("sweep", steps);
  for (int i = 0; i < steps; ++i) {
    const double value = steps == 1 ? o.from : o.from + (o.to - o.from) * i / (steps - 1);
    GaugeSettings frame_settings = settings;
    std::string label;
    if (by_token) {
      frame_settings.variables[token] = value;
      label = std::to_string(token) + " = " + value_text(value);
    } else {
      const auto cell = static_cast<int32_t>(std::clamp(std::round(value), double(INT32_MIN), double(INT32_MAX)));
      frame_settings.named.emplace_back(o.var, cell);
      label = o.var + " = " + std::to_string(cell);
    }
    view.apply(frame_settings);
    view.render(settings.night);
    const double x = gap + (i % columns) * (frame_w + gap);
    const double y = gap + (i / columns) * (frame_h + caption_height + gap);
    cairo_set_source_surface(cr, view.canvas().surface(), x, y);
    cairo_paint(cr);
    draw_caption(cr, label, x, y + frame_h, frame_w, caption_height);
    if (o.animation) frames.push_back(encode_png(view.canvas().surface()));
    progress.advance();
  }
  progress.finish();
  if (o.animation) write_file_atomically(*o.animation, encode_animated_png(frames, delay_ms));
  write_png_atomically(sheet.surface(), o.output);
  return 0;
}

}  // namespace

CommandAction add_sweep_command(CLI::App& bench) {
  CLI::App* command = bench.add_subcommand("sweep", "a contact sheet as one variable runs across a range");
  command->footer(
      "Draws the gauge at N values evenly spaced from A to B (both included) of the host variable\n"
      "TOKEN, or of the named cell NAME (whole numbers), each frame labelled with its value, into one\n"
      "contact sheet of C columns (by default about the square root of N). The other variables and\n"
      "cells are set as for render. --animation also writes the frames as one animated PNG that loops,\n"
      "each shown for MS milliseconds (default 120); viewers without animation show its first frame.\n");
  auto o = std::make_shared<SweepOptions>();
  command->add_option("MODULE", o->module, "the gauge module to load")->required()->type_name("");
  command->add_option("--var", o->var, "the variable that runs: a token, or a named cell")->required()->type_name("TOKEN|NAME");
  command->add_option("--from", o->from, "the first value")->required()->type_name("A");
  command->add_option("--to", o->to, "the last value")->required()->type_name("B");
  command->add_option("--steps", o->steps, "how many frames")->required()->type_name("N")->check(CLI::Range(1, 1000));
  command->add_option("--columns", o->columns, "frames across the sheet")->type_name("C")->check(CLI::Range(1, 1000));
  add_gauge_options(*command, o->gauge);
  command->add_option("--animation", o->animation, "also write the frames as one animated PNG")->type_name("FILE.png");
  command->add_option("--delay", o->delay_ms, "how long the animation shows each frame")->type_name("MS")->check(CLI::Range(1, 60000));
  add_output_option(*command, o->output, "FILE.png", "the contact sheet to write, or - for standard output");
  return [o] { return run_sweep(*o); };
}

}  // namespace bench::cli
