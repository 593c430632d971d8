// gauge-bench sweep: a contact sheet of a gauge as one variable runs across a range.
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <sstream>

#include "bench/cli/command_line.h"
#include "bench/cli/commands.h"
#include "bench/cli/draw_caption.h"
#include "bench/cli/frame_pipeline.h"
#include "bench/cli/output_file.h"
#include "bench/cli/progress_bar.h"
#include "bench/draw/canvas.h"
#include "bench/draw/png_output.h"
#include "bench/sys/printable_text.h"
#include "bench/view/gauge_view.h"
#include "bench/view/token_table.h"

namespace bench::cli {

namespace {

// Draws one gauge again and again while a single variable steps between two values, and lays the
// captioned frames out in rows on one sheet; the same frames can also go to an animated PNG.
// run_sweep first settles whether the variable is a token or a named cell and refuses bad ranges
// and conflicting settings, all before the gauge is loaded. Checks that need the gauge, its cell
// names and its frame size, follow before the sheet is allocated. Each step then applies, renders,
// pastes and captions one frame and hands a copy to the encoding threads. The outputs are staged,
// and committed together once everything has succeeded.
constexpr int gap = 8;
// Height of the strip under each frame. sheet_size and the drawing loop both build on it and on
// gap, so the two must agree on the layout.
constexpr int caption_height = 26;
// The largest contact sheet drawn: 64 megapixels (256 MB of pixels), and cairo's largest side.
constexpr int64_t max_sheet_pixels = 64'000'000;
constexpr int64_t max_sheet_side = 32767;

struct SweepOptions {
  std::string module;
  std::string var;
  double from = 0, to = 0;
  int steps = 0;
  // Unset means a count derived from the number of steps, see columns_for.
  std::optional<int> columns;
  GaugeOptions gauge;
  std::string ground;
  std::string output;
  std::optional<std::string> animation;
  // Kept unset rather than defaulted, so that a --delay without --animation can be told apart and
  // refused.
  std::optional<int> delay_ms;
  int png_level = png_default_level;
};

// Up to eight significant digits without trailing zeros: 0.5 stays 0.5, and 1234567.891 becomes
// 1234567.9.
std::string value_text(double v) {
  std::ostringstream s;
  s.precision(8);
  s << v;
  return s.str();
}

struct SheetSize {
  int64_t width = 0, height = 0;
  int64_t pixels() const { return width * height; }
  // Both limits are needed: 10,000 x 10,000 is within the side limit but has 100 million pixels.
  bool fits() const { return width <= max_sheet_side && height <= max_sheet_side && pixels() <= max_sheet_pixels; }
};

// Without --columns the sheet is about square: 10 steps give a root of 3.16 and so 4 columns. The
// cap at steps avoids empty columns, so 8 columns asked for 3 steps become 3. With steps at least
// 1 the result is never zero, which sheet_size relies on when dividing.
int columns_for(int steps, std::optional<int> asked) {
  return std::min(asked.value_or(static_cast<int>(std::ceil(std::sqrt(static_cast<double>(steps))))), steps);
}

// The sheet's size in 64-bit arithmetic, so that no count or frame size can overflow it.
SheetSize sheet_size(int steps, int columns, int frame_w, int frame_h) {
  // Rounded up so that a part-filled last row counts: 10 steps in 4 columns make 13 / 4 = 3 rows.
  const int64_t rows = (steps + columns - 1) / columns;
  // One gap comes before the first frame and one after each frame. Frames of 100 x 100 in 4
  // columns and 3 rows give 8 + 4 * 108 = 440 wide and 8 + 3 * 134 = 410 high.
  return {gap + columns * (int64_t{frame_w} + gap), gap + rows * (int64_t{frame_h} + caption_height + gap)};
}

// Refuses a sheet over the limit, saying how to split the sweep into sheets that fit.
void check_sheet_size(const SweepOptions& o, int frame_w, int frame_h) {
  const SheetSize size = sheet_size(o.steps, columns_for(o.steps, o.columns), frame_w, frame_h);
  if (size.fits()) return;
  // Counts down to the largest number of steps that fits. The columns are worked out anew for each
  // count, because a shorter run without --columns would also get a narrower sheet.
  int fitting = o.steps - 1;
  while (fitting > 0 && !sheet_size(fitting, columns_for(fitting, o.columns), frame_w, frame_h).fits()) --fitting;
  std::ostringstream message;
  message.precision(1);
  message << std::fixed << "the sheet would be " << size.width << " x " << size.height << " pixels ("
          << size.pixels() / 1e6 << " megapixels), over the limit of " << max_sheet_pixels / 1'000'000
          << " megapixels and " << max_sheet_side << " pixels a side";
  // Also reached when the sweep has a single step, as the search then starts at 0.
  if (fitting == 0) {
    // One column is the narrowest sheet: the frame alone, captioned, is over the limit.
    message << "; one frame of this gauge (" << frame_w << " x " << frame_h << " pixels) does not fit a sheet";
  } else {
    // Both divisions round up, to give runs of similar length: 100 steps with 40 fitting make 3
    // runs of at most 34, rather than 40, 40 and 20.
    const int runs = (o.steps + fitting - 1) / fitting;
    message << ": split the sweep into " << runs << " runs of at most " << (o.steps + runs - 1) / runs
            << " --steps each (one sheet holds up to " << fitting << "), every run with its own --from and --to";
  }
  throw UsageError(message.str());
}

// The value of a named cell at a sweep's end, which must be a whole 32-bit number.
void check_cell_range(const char* option, double value) {
  // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
  if (!(value >= INT32_MIN && value <= INT32_MAX))
    throw UsageError(std::string(option) + " " + value_text(value) + ": a named cell takes whole numbers from " +
                     std::to_string(INT32_MIN) + " to " + std::to_string(INT32_MAX));
}

// The swept variable takes its value from the sweep alone: a --set or --named of it too would be
// ignored, and a named cell holds whole numbers, so every step of its sweep must be one.
void refuse_overrides(const SweepOptions& o, bool by_token, int32_t token) {
  const std::string sweep = "--var " + printable_text(o.var);
  // The parsed token numbers are compared, not the texts, so a --set that spells the same token
  // differently is still caught.
  if (by_token) {
    for (const std::string& text : o.gauge.set)
      if (parse_token_setting(text).first == token)
        throw UsageError("--set " + printable_text(text) + ": token " + std::to_string(token) + " is the one " + sweep +
                         " runs from " + value_text(o.from) + " to " + value_text(o.to) + "; leave the --set out");
    // Tokens may take fractions, so the test for whole steps below is for named cells only.
    return;
  }
  for (const std::string& text : o.gauge.named)
    if (parse_named_setting(text).first == o.var)
      throw UsageError("--named " + printable_text(text) + ": the cell is the one " + sweep + " runs from " +
                       value_text(o.from) + " to " + value_text(o.to) + "; leave the --named out");
  for (int i = 0; i < o.steps; ++i) {
    // Must stay the same formula as in run_sweep's loop, or the values checked are not the ones
    // drawn. A single step is handled apart, since steps - 1 would be a division by zero.
    const double value = o.steps == 1 ? o.from : o.from + (o.to - o.from) * i / (o.steps - 1);
    // The small tolerance forgives floating-point rounding. From 0 to 10 in 6 steps gives 0, 2, 4
    // and so on and passes; in 5 steps the second value is 2.5 and is refused as step 2.
    if (std::abs(value - std::round(value)) > 1e-9)
      throw UsageError(sweep + " runs a named cell, which holds whole numbers, but --from " + value_text(o.from) +
                       " --to " + value_text(o.to) + " in " + std::to_string(o.steps) + " --steps gives " +
                       value_text(value) + " at step " + std::to_string(i + 1) +
                       "; choose --from, --to and --steps so that every step is whole");
  }
}

// Runs the whole sweep and returns 0; refusals and failures leave as exceptions before the outputs
// are committed.
int run_sweep(const SweepOptions& o) {
  GaugeSettings settings = gauge_settings(o.gauge);
  const Ground ground = o.ground.empty() ? Ground{} : parse_ground(o.ground);
  // A number or a quantity the bench knows is a token; any other name is a named cell.
  const bool by_token = names_a_token(o.var);
  // The 0 for a named cell carries no meaning: wherever the token is used, by_token is tested
  // first.
  const int32_t token = by_token ? parse_token(o.var, "--var") : 0;
  for (const auto& [option, value] : {std::pair{"--from", o.from}, {"--to", o.to}}) {
    // An infinite or NaN end would spread through the interpolation to the steps between.
    if (!std::isfinite(value))
      throw UsageError(std::string(option) + " " + value_text(value) + ": a sweep runs between finite values");
    if (!by_token) check_cell_range(option, value);
  }
  // Follows the checks of the ends, because it computes each step of a named cell's sweep from
  // them.
  refuse_overrides(o, by_token, token);
  const int steps = o.steps;
  const int columns = columns_for(steps, o.columns);
  if (o.delay_ms && !o.animation) throw UsageError("--delay goes with --animation");
  // The option's range ends at 60000, which fits in 16 bits, so the cast loses nothing.
  const auto delay_ms = static_cast<uint16_t>(o.delay_ms.value_or(120));
  OutputFiles outputs({o.module});
  const size_t sheet_index = outputs.add("-o", o.output);
  // The 0 is only a filler; the index is used solely when there is an animation.
  const size_t animation_index = o.animation ? outputs.add("--animation", *o.animation) : 0;

  GaugeView view(o.module);
  if (!by_token) {
    const auto& cells = view.named_cells();
    // Cell names are known only from the loaded gauge, so a misspelt one can't be refused earlier.
    if (std::find(cells.begin(), cells.end(), o.var) == cells.end())
      throw UsageError("--var " + printable_text(o.var) + ": the gauge registers no named cell of that name" +
                       (cells.empty() ? "; it registers none, and a token is a number or a quantity such as pitch"
                                      : did_you_mean(o.var, cells)));
  }
  const int frame_w = view.drawer().width();
  const int frame_h = view.drawer().height();
  // Must precede the canvas: it keeps both sides within 32,767, which makes the narrowing casts
  // below lossless, and stops an oversized allocation.
  check_sheet_size(o, frame_w, frame_h);
  const SheetSize size = sheet_size(steps, columns, frame_w, frame_h);
  Canvas sheet(static_cast<int>(size.width), static_cast<int>(size.height));
  cairo_t* cr = sheet.context();
  // The sheet is dark around its frames; on no ground it is clear but for its captions' strips.
  const auto sheet_colour = [&] { cairo_set_source_rgb(cr, 0.12, 0.12, 0.13); };
  if (ground.transparent) {
    sheet.clear(false, no_ground);
  } else {
    sheet_colour();
    cairo_paint(cr);
  }
  // The animation's frames are encoded on worker threads and streamed to a temporary file while
  // the next ones are drawn; the sheet and the animation are committed together at the end.
  std::unique_ptr<StreamedAnimation> animation =
      o.animation ? std::make_unique<StreamedAnimation>(outputs.stage(animation_index), static_cast<uint32_t>(steps))
                  : nullptr;
  // Declared after the animation so that it is destroyed first. Its destructor joins the workers,
  // which write to animation->writer, so an exception in the loop can't leave them using a writer
  // that is gone.
  std::optional<FramePipeline> pipeline;
  if (animation)
    pipeline.emplace(
        encoder_threads(0),
        FramePipeline::Stages{
            .encode_png = true, .png_level = o.png_level, .each = {}, .in_order = [&](const FrameJob& job) {
              // Needs no lock: the pipeline passes frames to this stage one at a time and in
              // drawing order.
              animation->writer.add(job.png, delay_ms);
            }});
  ProgressBar progress("sweep: drawing ", steps);
  for (int i = 0; i < steps; ++i) {
    // Both ends are included: 0 to 10 in 5 steps gives 0, 2.5, 5, 7.5 and 10.
    const double value = steps == 1 ? o.from : o.from + (o.to - o.from) * i / (steps - 1);
    // A fresh copy for each step, so that the cell settings appended below don't pile up from
    // frame to frame.
    GaugeSettings frame_settings = settings;
    std::string label;
    if (by_token) {
      frame_settings.variables[token] = value;
      label = value_caption(token, value);
    } else {
      // Rounded, not truncated: a step computed as 2.9999999999 has to set the cell to 3.
      const auto cell = static_cast<int32_t>(std::round(value));
      frame_settings.named.emplace_back(o.var, cell);
      label = printable_text(o.var) + " = " + std::to_string(cell);
    }
    view.apply(frame_settings);
    view.render(settings.night, ground);
    // Steps fill the sheet row by row. With 4 columns of 100 x 100 frames, step index 5 is in
    // column 1 of row 1, so x = 8 + 108 = 116 and y = 8 + 134 = 142.
    const double x = gap + (i % columns) * (frame_w + gap);
    const double y = gap + (i / columns) * (frame_h + caption_height + gap);
    cairo_set_source_surface(cr, view.canvas().surface(), x, y);
    cairo_paint(cr);
    // A transparent sheet was given no backdrop, so the light caption gets its own dark strip,
    // filled before the text goes on it.
    if (ground.transparent) {
      sheet_colour();
      cairo_rectangle(cr, x, y + frame_h, frame_w, caption_height);
      cairo_fill(cr);
    }
    draw_caption(cr, label, x, y + frame_h, frame_w, caption_height);
    // submit copies the pixels before it returns, so the view may draw the next frame over them.
    // It can wait while too many frames are in flight, and it rethrows an error from a worker.
    if (pipeline) pipeline->submit(pixel_rows(view.canvas().surface()));
    progress.advance();
  }
  view.finish();  // the gauge ended in its host before any output is committed
  progress.stage("sweep: encoding", size.height, "rows");
  const std::unique_ptr<StagedOutput> sheet_file = outputs.stage(sheet_index);
  // The sheet is encoded on this thread, while the workers may still be busy with the animation's
  // last frames.
  sheet_file->write(encode_png(sheet.surface(), o.png_level, [&](int rows) { progress.set_done(rows); }));
  // Waits for the last frame to reach the writer and rethrows a worker's error, so it has to come
  // before the writer is finished and before anything is committed.
  if (pipeline) pipeline->finish();
  if (animation) animation->writer.finish();
  // A null entry stands for the animation that was not asked for.
  commit_outputs({sheet_file.get(), animation ? animation->file.get() : nullptr});
  progress.finish(std::to_string(steps) + (steps == 1 ? " frame" : " frames"),
                  printable_text(o.output) + (o.animation ? ", " + printable_text(*o.animation) : ""));
  VariableValues set = settings.variables;
  // The swept token joins those set by option, so a sweep of a token the gauge never reads is
  // warned about as well. Named cells need no such step, having been looked up in the gauge's
  // list.
  if (by_token) set[token] = o.from;
  warn_of_unread_tokens("sweep", set, tokens_read(view.elements()));
  return 0;
}

}  // namespace

CommandAction add_sweep_command(CLI::App& bench) {
  Command* command = add_command(bench, "sweep", "a contact sheet as one variable runs across a range");
  command->footer(
      "Draws the gauge at N values evenly spaced from A to B (both included) of the host variable\n"
      "TOKEN, or of the named cell NAME (whole numbers), each frame labelled with its value, into one\n"
      "contact sheet of C columns (by default about the square root of N). The other variables and\n"
      "cells are set as for render. --animation also writes the frames as one animated PNG that loops,\n"
      "each shown for MS milliseconds (default 120); viewers without animation show its first frame.\n"
      "A sheet over 64 megapixels, or over 32,767 pixels a side, is refused: split such a sweep.\n"
      "--ground sets what the gauge's transparent pixels show, as for render (none: a transparent sheet\n"
      "but for its captions, and a transparent animation).\n"
      "\n" +
      std::string(runs_module_code));
  // Shared with the returned action, because the parser fills it in only after this function has
  // returned.
  auto o = std::make_shared<SweepOptions>();
  add_module_argument(*command, o->module);
  command->add_option("--var", o->var, "the variable that runs: a token (number or quantity), or a named cell")
      ->required()
      ->type_name("TOKEN|NAME");
  command->add_option("--from", o->from, "the first value")->required()->type_name("A");
  command->add_option("--to", o->to, "the last value")->required()->type_name("B");
  // The lower bound of 1 keeps the column count and the divisions by it valid; the upper one also
  // bounds the search in check_sheet_size.
  command->add_option("--steps", o->steps, "how many frames")->required()->type_name("N")->check(Range(1, 1000));
  // More columns than steps is accepted here, as columns_for cuts the number down.
  command->add_option("--columns", o->columns, "frames across the sheet")->type_name("C")->check(Range(1, 1000));
  add_gauge_options(*command, o->gauge);
  add_ground_option(*command, o->ground);
  command->add_option("--animation", o->animation, "also write the frames as one animated PNG")->type_name("FILE.png");
  command->add_option("--delay", o->delay_ms, "how long the animation shows each frame")
      ->type_name("MS")
      ->check(Range(1, 60000));
  add_output_option(*command, o->output, "FILE.png", "the contact sheet to write, or - for standard output");
  add_png_level_option(*command, o->png_level);
  return [o] { return run_sweep(*o); };
}

}  // namespace bench::cli
