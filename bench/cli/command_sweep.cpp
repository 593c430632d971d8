// gauge-bench sweep: a contact sheet of a gauge as one variable runs across a range.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <optional>
#include <sstream>

#include "../draw/canvas.h"
#include "../draw/png_output.h"
#include "command_line.h"
#include "commands.h"
#include "gauge_view.h"
#include "progress_bar.h"
#include "sheet_label.h"

namespace bench::cli {

namespace {

constexpr const char* usage = R"(usage: gauge-bench sweep MODULE --var TOKEN|NAME --from A --to B --steps N
                         [--set TOKEN=VALUE]... [--named NAME=INT]... [--night] [--columns C]
                         [--animation FILE.png [--delay MS]] -o FILE.png

Draws the gauge at N values evenly spaced from A to B (both included) of the host variable
TOKEN, or of the named cell NAME (whole numbers), each frame labelled with its value, into one
contact sheet of C columns (by default about the square root of N). The other variables and
cells are set as for render. --animation also writes the frames as one animated PNG that loops,
each shown for MS milliseconds (default 120); viewers without animation show its first frame.

Runs the module's code, in a gauge host process of its own: natively gauge-host, for a PE module
gauge-host.exe under Wine (see gauge-bench --help).
)";

constexpr int gap = 8;
constexpr int caption_height = 26;

std::string value_text(double v) {
  std::ostringstream s;
  s.precision(8);
  s << v;
  return s.str();
}

}  // namespace

int run_sweep(const Args& raw) {
  const Arguments args(raw, {.with_value = {"--var", "--from", "--to", "--steps", "--columns", "--set", "--named", "-o",
                                            "--output", "--animation", "--delay"},
                             .flags = {"--night"}});
  if (args.help()) {
    std::cout << usage;
    return 0;
  }
  args.expect_positional(1, "MODULE");
  GaugeSettings settings = gauge_settings(args);
  const std::string var = args.required("--var");
  const double from = parse_number(args.required("--from"), "--from");
  const double to = parse_number(args.required("--to"), "--to");
  const int steps = static_cast<int>(parse_whole(args.required("--steps"), "--steps", 1, 1000));
  const bool by_token = !var.empty() && (std::isdigit(static_cast<unsigned char>(var[0])) || var[0] == '-');
  const int32_t token = by_token ? static_cast<int32_t>(parse_whole(var, "--var", INT32_MIN, INT32_MAX)) : 0;
  if (by_token && token == 0) throw UsageError("--var 0: token 0 names no variable");
  int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(steps))));
  if (auto c = args.optional("--columns")) columns = static_cast<int>(parse_whole(*c, "--columns", 1, 1000));
  columns = std::min(columns, steps);
  const std::string output = output_option(args, "FILE.png");
  const std::optional<std::string> animation = args.optional("--animation");
  uint16_t delay_ms = 120;
  if (auto d = args.optional("--delay")) {
    if (!animation) throw UsageError("--delay goes with --animation");
    delay_ms = static_cast<uint16_t>(parse_whole(*d, "--delay", 1, 60000));
  }
  std::vector<std::vector<uint8_t>> frames;

  GaugeView view(args.positional()[0]);
  if (!by_token) {
    const auto& cells = view.named_cells();
    if (std::find(cells.begin(), cells.end(), var) == cells.end())
      throw BenchError("--var " + var + ": the gauge registers no named cell of that name");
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
    const double value = steps == 1 ? from : from + (to - from) * i / (steps - 1);
    GaugeSettings frame_settings = settings;
    std::string label;
    if (by_token) {
      frame_settings.variables[token] = value;
      label = std::to_string(token) + " = " + value_text(value);
    } else {
      const auto cell = static_cast<int32_t>(std::clamp(std::round(value), double(INT32_MIN), double(INT32_MAX)));
      frame_settings.named.emplace_back(var, cell);
      label = var + " = " + std::to_string(cell);
    }
    view.apply(frame_settings);
    view.render(settings.night);
    const double x = gap + (i % columns) * (frame_w + gap);
    const double y = gap + (i / columns) * (frame_h + caption_height + gap);
    cairo_set_source_surface(cr, view.canvas().surface(), x, y);
    cairo_paint(cr);
    draw_caption(cr, label, x, y + frame_h, frame_w, caption_height);
    if (animation) frames.push_back(encode_png(view.canvas().surface()));
    progress.advance();
  }
  progress.finish();
  if (animation) write_file_atomically(*animation, encode_animated_png(frames, delay_ms));
  write_png_atomically(sheet.surface(), output);
  return 0;
}

}  // namespace bench::cli
