/*
 * Lays out a panel's windows, runs a host for each gauge line and draws the windows from their
 * backgrounds and gauge pictures. PanelPlan checks files, limits and sizes before any host runs;
 * Panel takes the plan over and fills its windows in the same order. A step is sent to all gauges
 * and then received, with step_sent_ marking who owes a reply; ending works in the same two halves
 * and shares finish_faults_. Drawing renders each gauge to its own canvas before a window is
 * composed, and compose_screen reads window canvases that must be drawn already.
 */
#include "bench/view/panel.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>
#include <sstream>

#include "bench/draw/box_paint.h"
#include "bench/draw/gauge_box.h"
#include "bench/draw/night_mode.h"
#include "bench/draw/unturned_blit.h"
#include "bench/file/window_bitmap.h"
#include "bench/sys/bench_error.h"
#include "bench/sys/file_name.h"
#include "bench/sys/printable_text.h"
#include "bench/view/token_table.h"
#include "bench/view/work_crew.h"

namespace bench::cli {

namespace {

std::string two_digits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
int rounded(double v) { return static_cast<int>(std::lround(v)); }

// A scale as the user would write it: 0.5, 2, 0.333333.
std::string scale_text(double scale) {
  std::ostringstream out;
  out << scale;
  return out.str();
}

std::string where(const PanelConfig& config, int line) { return config.path + ":" + std::to_string(line); }

std::string gauge_at_line(const PanelConfig& config, const PanelGaugeLine& g) {
  return where(config, g.line) + ": gauge" + two_digits(g.number);
}

SurfaceHandle new_surface(cairo_format_t format, int width, int height) {
  SurfaceHandle surface(cairo_image_surface_create(format, width, height));
  // Cairo reports a failed creation through the surface's status, not by a null pointer, so the
  // status is what has to be asked.
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
    throw BenchError("cannot make a " + std::to_string(width) + "x" + std::to_string(height) + " picture");
  return surface;
}

// The background at the picture's size: a stretched copy of the bitmap (dimmed at night), or the
// plain panel colour without one.
SurfaceHandle background_picture(const WindowBitmap* bitmap, int width, int height, bool night) {
  SurfaceHandle surface = new_surface(CAIRO_FORMAT_RGB24, width, height);
  ContextHandle cr(cairo_create(surface.get()));
  if (!bitmap) {
    paint_ground(cr.get(), Ground{}, night);
    return surface;
  }
  SurfaceHandle source = new_surface(CAIRO_FORMAT_RGB24, bitmap->width, bitmap->height);
  unsigned char* data = cairo_image_surface_get_data(source.get());
  // Cairo may pad its rows, so they are stepped by the stride in bytes; the bitmap's own rows are
  // packed, width pixels each.
  const int stride = cairo_image_surface_get_stride(source.get());
  for (int y = 0; y < bitmap->height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    const uint32_t* from = bitmap->pixels.data() + static_cast<size_t>(y) * bitmap->width;
    for (int x = 0; x < bitmap->width; ++x) {
      uint32_t p = from[x];
      // Each colour channel is shifted down, dimmed by itself and shifted back, so that no channel
      // spills into its neighbour.
      if (night)
        p = 0xFF000000u | uint32_t{dim_channel(uint8_t(p >> 16))} << 16 | uint32_t{dim_channel(uint8_t(p >> 8))} << 8 |
            dim_channel(uint8_t(p));
      row[x] = p;
    }
  }
  // The pixels were written behind Cairo's back; without this it could go on using what it knew of
  // the surface before.
  cairo_surface_mark_dirty(source.get());
  paint_into_box(cr.get(), source.get(), 0, 0, width, height);
  cairo_surface_flush(surface.get());
  return surface;
}

// The width a window's size_mm gives it against the main window's (its design width without one).
double relative_width(const PanelWindowConfig& wc, const DescribedWindow& w) {
  return wc.size_mm ? wc.size_mm->value.width : w.design_width;
}

// The order windows are drawn in on a screen: by numeric ident (MAIN_PANEL is 0), lowest first,
// then those with a word or no ident, in the file's order.
std::optional<int> ident_rank(const PanelWindowConfig& wc) {
  if (!wc.ident) return std::nullopt;
  if (wc.ident->value.number) return wc.ident->value.number;
  // The word is compared without regard to case. Any word but main_panel yields no rank, as does a
  // missing ident.
  std::string text = wc.ident->value.text;
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text == "main_panel" ? std::optional(0) : std::nullopt;
}

// A window without a position stands at the bottom of the screen, centred.
constexpr int default_position = 7;

}  // namespace

PanelGauge::PanelGauge(const PanelGaugeLine& line, std::unique_ptr<GaugeView> view, const PixelBox& box)
    : line_(line), view_(std::move(view)), box_(box) {}

std::string PanelGauge::key() const { return "gauge" + two_digits(line_.number); }

// Without a ground the gauge's canvas stays transparent where nothing is drawn, so the window's
// background shows through once the gauge is laid over it.
void PanelGauge::render(bool night) { view_->render(night, no_ground); }

// Lays down the picture of the last render, stretched to the box; it does not render the gauge
// itself.
void PanelGauge::paint(cairo_t* cr) const {
  paint_into_box(cr, view_->canvas().surface(), box_.x, box_.y, box_.width, box_.height, BoxPaint::over);
}

std::string PanelWindow::title() const {
  return config_.title && !config_.title->value.empty() ? config_.title->value : section();
}

std::optional<size_t> PanelWindow::gauge_at(int x, int y) const {
  // Searched from the back because later gauges are painted over earlier ones: where two boxes
  // overlap, the one on top is found. The decrement in the test keeps the unsigned index from
  // passing below zero, also with no gauges.
  for (size_t i = gauges_.size(); i-- > 0;)
    if (gauges_[i].box().contains(x, y)) return i;
  return std::nullopt;
}

Canvas& PanelWindow::canvas() {
  if (!canvas_) canvas_ = std::make_unique<Canvas>(width_, height_);
  return *canvas_;
}

// Day and night pictures are made on first use and kept apart, so switching modes does not read
// the bitmap again once both exist. After a failure the slot stays empty and the next call tries
// again.
cairo_surface_t* PanelWindow::background(bool night) {
  SurfaceHandle& picture = night ? night_ : day_;
  if (picture) return picture.get();
  std::optional<WindowBitmap> bitmap;
  if (!background_path_.empty()) {
    try {
      bitmap = read_window_bitmap(background_path_);
    } catch (const BenchError& e) {
      throw BenchError(background_at_ + ": " + e.what());
    }
  }
  picture = background_picture(bitmap ? &*bitmap : nullptr, width_, height_, night);
  return picture.get();
}

// Frees this window's large pictures; each is made again when next asked for. Surfaces and canvas
// references obtained earlier must not be used after this. The gauges keep their own canvases.
void PanelWindow::release_pictures() {
  canvas_.reset();
  day_.reset();
  night_.reset();
}

void PanelWindow::render_gauges(bool night) {
  // Each gauge draws on its own canvas from its own records: they are rendered side by side, off
  // the thread that talks to the hosts, then laid over the window in order.
  run_side_by_side(gauges_.size(), [&](size_t i) { gauges_[i].render(night); });
}

void PanelWindow::draw(bool night, bool boxes) {
  render_gauges(night);
  compose(night, boxes);
}

void PanelWindow::draw_onto(cairo_surface_t* target, bool night, bool boxes) {
  render_gauges(night);
  compose_onto(target, night, boxes);
}

// Uses the gauge pictures as last rendered, so a change of step or of night mode needs draw, not
// this alone.
void PanelWindow::compose(bool night, bool boxes) { compose_onto(canvas().surface(), night, boxes); }

void PanelWindow::compose_onto(cairo_surface_t* target, bool night, bool boxes) {
  // Fetched before the target is touched, so a bitmap that cannot be read throws with the target
  // unchanged.
  cairo_surface_t* under = background(night);
  // Gauges at their own size are laid over the background by hand, each pixel written once.
  std::vector<PlacedPicture> placed;
  for (PanelGauge& g : gauges_)
    if (!g.scaled()) placed.push_back({g.view().canvas().surface(), g.box().x, g.box().y});
  // The sizes are equal only when no gauge is scaled. One scaled gauge, or a refusal by
  // compose_unturned, sends the whole window through Cairo below, which keeps the gauges in order.
  const bool composed = placed.size() == gauges_.size() && compose_unturned(target, under, placed);
  const ContextHandle context(cairo_create(target));
  cairo_t* cr = context.get();
  if (!composed) {
    // The background replaces every pixel of the picture, whatever it held.
    paint_into_box(cr, under, 0, 0, width_, height_);
    for (const PanelGauge& g : gauges_) g.paint(cr);
  }
  // The boxes come last so that no gauge covers them.
  if (boxes)
    for (const PanelGauge& g : gauges_)
      paint_gauge_box(cr, g.box().x, g.box().y, g.box().width, g.box().height, g.key());
  // A Cairo context keeps its first error and ignores later drawing, so one check at the end
  // covers all that was drawn through it.
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
    throw BenchError(name() + ": drawing failed: " + cairo_status_to_string(cairo_status(cr)));
  cairo_surface_flush(target);
}

// Chooses the windows, then checks each one's files, host count and picture size and works out its
// scale and place. It throws at the first thing that does not fit, while there is still no host to
// end.
PanelPlan::PanelPlan(PanelDescription description, const PanelSetup& setup)
    : description_(std::move(description)), setup_(setup) {
  const PanelConfig& config = description_.config;
  const std::string& source = config.path;
  files_.push_back(source);
  // Written as a negated range so that NaN, which fails both comparisons, is refused too.
  if (!(setup.scale >= min_panel_scale && setup.scale <= max_panel_scale))
    throw UsageError("--scale " + scale_text(setup.scale) + " is outside 1/16 to 16");
  std::vector<size_t> chosen;
  for (size_t w = 0; w < config.windows.size(); ++w) {
    const PanelWindowConfig& wc = config.windows[w];
    // A screen takes the visible windows, or all of them if asked. Without a screen, visibility
    // plays no part: the window with the number given is taken, or every window when none is
    // given.
    if (setup.screen ? setup.screen->all_windows || wc.is_visible() : !setup.window || wc.number == *setup.window)
      chosen.push_back(w);
  }
  if (chosen.empty() && setup.screen)
    throw UsageError("--screen: every window of " + source + " is hidden (visible=0); --all-windows draws them");
  if (chosen.empty()) {
    std::string numbers;
    for (const auto& w : config.windows) numbers += (numbers.empty() ? "" : ", ") + two_digits(w.number);
    throw UsageError("--window " + std::to_string(*setup.window) + ": " + source + " has no [Window" +
                     two_digits(*setup.window) + "] (its windows: " + numbers + ")");
  }
  // A window without a rank sorts after any that has one. Idents 3, none, MAIN_PANEL, 1 come out
  // as MAIN_PANEL, 1, 3, none; the stable sort keeps file order among equals.
  if (setup.screen)
    std::stable_sort(chosen.begin(), chosen.end(), [&](size_t a, size_t b) {
      const auto ra = ident_rank(config.windows[a]), rb = ident_rank(config.windows[b]);
      return ra && (!rb || *ra < *rb);
    });

  // Everything the windows chosen need must be there before any host starts.
  size_t hosts = 0;
  int64_t pixels = 0;
  // Looked up in the whole file, not among the chosen windows: a hidden main window still sets the
  // measure for the others on a screen.
  const size_t main = main_window(config);
  for (size_t w : chosen) {
    const PanelWindowConfig& wc = config.windows[w];
    const DescribedWindow& dw = description_.windows[w];
    if (!dw.background_error.empty()) throw BenchError(where(config, wc.file->line) + ": " + dw.background_error);
    for (size_t i = 0; i < wc.gauges.size(); ++i) {
      const PanelGaugeLine& g = wc.gauges[i];
      if (!dw.gauges[i].resolved()) throw BenchError(gauge_at_line(config, g) + ": " + dw.gauges[i].error);
      // Counted over all chosen windows together. The count is raised before the test, so exactly
      // max_panel_gauge_hosts gauges pass and the next one throws.
      if (++hosts > max_panel_gauge_hosts)
        throw BenchError(gauge_at_line(config, g) + ": the panel would run more than " +
                         std::to_string(max_panel_gauge_hosts) +
                         " gauge hosts (one per gauge line), the most the bench starts for one panel");
    }
    Window& window = windows_.emplace_back();
    window.config_window = w;
    window.picture_name = window_picture_name(config, w);
    if (!dw.background_path.empty()) files_.push_back(dw.background_path);
    double scale = setup.scale;
    if (setup.screen) {
      // The main window spans the screen; every other is as wide against it as size_mm says.
      const double main_width = relative_width(config.windows[main], description_.windows[main]);
      // With a main window of 400 mm on a screen 1600 wide, a window of 200 mm gets 200 / 400 *
      // 1600 = 800 pixels; at a design width of 400 its scale is 2.
      scale = relative_width(wc, dw) / main_width * setup.screen->width / dw.design_width;
    }
    window.scale_x = scale;
    window.scale_y = scale * wc.ratio();
    // At least one pixel, however small the scale. The sides are held in 64 bits so that their
    // product cannot overflow before it is compared with the limit.
    const int64_t width = std::max(1, rounded(dw.design_width * window.scale_x));
    const int64_t height = std::max(1, rounded(dw.design_height * window.scale_y));
    // The line blamed for a size that is too large: the window's size_mm if it has one, else its
    // background file, else the window's own line.
    const int size_line = wc.size_mm ? wc.size_mm->line : wc.file ? wc.file->line : wc.line;
    const std::string picture = std::to_string(width) + " x " + std::to_string(height) + " pixels";
    // Both tests are needed: two sides can each be within their limit and still multiply to too
    // many pixels.
    if (width > max_window_picture_side || height > max_window_picture_side ||
        width * height > max_window_picture_pixels) {
      const std::string what = wc.name() + "'s picture would be " + picture + ", more than the " +
                               std::to_string(max_window_picture_side) + " a side and 64 megapixels a picture may have";
      // The error names what set the size: the screen option, a scale other than 1, or else a line
      // of the panel file.
      if (setup.screen)
        throw UsageError("--screen " + std::to_string(setup.screen->width) + "x" +
                         std::to_string(setup.screen->height) + ": " + what);
      if (setup.scale != 1.0) throw UsageError("--scale " + scale_text(setup.scale) + ": " + what);
      throw BenchError(where(config, size_line) + ": " + what);
    }
    // The sum runs over the windows drawn, so windows that each fit can still be too much
    // together.
    pixels += width * height;
    if (pixels > max_panel_picture_pixels) {
      const std::string what = wc.name() + "'s picture of " + picture + " would bring the panel's pictures to " +
                               std::to_string(pixels) +
                               " pixels, more than the 64 megapixels the windows drawn may hold together";
      if (setup.scale != 1.0 && !setup.screen) throw UsageError("--scale " + scale_text(setup.scale) + ": " + what);
      throw BenchError(where(config, size_line) + ": " + what + (setup.window ? "" : "; --window N draws one"));
    }
    window.width = static_cast<int>(width);
    window.height = static_cast<int>(height);
    if (setup.screen) {
      const int position = wc.position ? wc.position->value : default_position;
      // Positions count through a grid of three columns, row by row: 5 gives column 2 and row 1,
      // the right edge at half height.
      const int column = position % 3, row = position / 3;
      const auto along = [](int place, int screen, int side) {
        // The middle place halves what is left over: a side of 800 on a screen of 1920 starts at
        // 560. A side longer than the screen gives a negative start and hangs over both edges.
        return place == 0 ? 0 : place == 1 ? (screen - side) / 2 : screen - side;
      };
      window.screen_place = PixelBox{along(column, setup.screen->width, window.width),
                                     along(row, setup.screen->height, window.height), window.width, window.height};
    }
    // A module used by several gauges is listed once, at its first use.
    for (const DescribedGauge& g : dw.gauges)
      if (std::find(files_.begin(), files_.end(), g.module_path) == files_.end()) files_.push_back(g.module_path);
  }

  // The notes of the whole file, and the warnings of the lines drawn.
  notes_ = description_notes(description_);
  // A layout warning is kept only if its line belongs to a gauge of a chosen window, so windows
  // left out add none.
  std::vector<int> lines;
  for (const Window& w : windows_)
    for (const PanelGaugeLine& g : config.windows[w.config_window].gauges) lines.push_back(g.line);
  for (const PanelWarning& warning : layout_warnings(description_))
    if (std::find(lines.begin(), lines.end(), warning.line) != lines.end())
      notes_.push_back(warning_line(config, warning));
}

// Builds the windows, collects or starts a view for every gauge line, then places the views in
// order. The plan's windows_ and setup_ are still read in the body, so the moves here leave them
// alone.
Panel::Panel(PanelPlan plan, const GaugeViewSource& views)
    : description_(std::move(plan.description_)),
      files_(std::move(plan.files_)),
      notes_(std::move(plan.notes_)),
      screen_(plan.setup_.screen) {
  const PanelConfig& config = description_.config;
  // One window is added per planned window, in order, so that the same index serves both lists
  // when the gauges are placed.
  for (PanelPlan::Window& planned : plan.windows_) {
    const PanelWindowConfig& wc = config.windows[planned.config_window];
    const DescribedWindow& dw = description_.windows[planned.config_window];
    PanelWindow& window = windows_.emplace_back();
    window.config_ = wc;
    window.picture_name_ = planned.picture_name;
    window.background_path_ = dw.background_path;
    if (wc.file) window.background_at_ = where(config, wc.file->line) + ": file=" + printable_excerpt(wc.file->value);
    window.width_ = planned.width;
    window.height_ = planned.height;
    window.screen_place_ = planned.screen_place;
  }
  // The views the caller runs already, in order; then every other gauge's host started, all at
  // once, and waited for only once all are booting (a Wine session boots in about 0.1 s).
  struct Start {
    // window indexes the plan's windows and line the gauges of that window. An error text that is
    // not empty marks a gauge that failed.
    size_t window, line;
    std::unique_ptr<GaugeView> view;
    std::string error;
    bool started_here = false;
  };
  // Filled completely before any parallel work begins: the vector no longer grows then, and each
  // task touches its own entry alone.
  std::vector<Start> starts;
  for (size_t w = 0; w < plan.windows_.size(); ++w) {
    const PanelWindowConfig& wc = config.windows[plan.windows_[w].config_window];
    const DescribedWindow& dw = description_.windows[plan.windows_[w].config_window];
    for (size_t i = 0; i < wc.gauges.size(); ++i) {
      Start& start = starts.emplace_back(Start{w, i, nullptr, {}});
      try {
        // A null view means that the caller has none for this gauge and a host must be started. A
        // BenchError is stored, not thrown, so that faults are reported in gauge order later.
        if (views) start.view = views(wc.number, wc.gauges[i], dw.gauges[i].module_path);
      } catch (const BenchError& e) {
        start.error = e.what();
      }
    }
  }
  run_side_by_side(starts.size(), [&](size_t s) {
    Start& start = starts[s];
    // Skips gauges that came with a view and those that have failed already.
    if (start.view || !start.error.empty()) return;
    const DescribedWindow& dw = description_.windows[plan.windows_[start.window].config_window];
    try {
      start.view =
          std::make_unique<GaugeView>(dw.gauges[start.line].module_path, plan.setup_.remote, GaugeView::start_only);
      start.started_here = true;
    } catch (const BenchError& e) {
      start.error = e.what();
    }
  });
  run_side_by_side(starts.size(), [&](size_t s) {
    Start& start = starts[s];
    // Only hosts started above still need their install awaited. A start that threw left the flag
    // false, so its null view is not used.
    if (!start.started_here) return;
    try {
      start.view->await_start();
    } catch (const BenchError& e) {
      start.error = e.what();
    }
  });
  // Taken one by one in window and line order, so the fault reported is the first in that order,
  // whichever host failed first in time.
  for (Start& start : starts) {
    const PanelPlan::Window& planned = plan.windows_[start.window];
    const PanelWindowConfig& wc = config.windows[planned.config_window];
    const PanelGaugeLine& g = wc.gauges[start.line];
    const DescribedGauge& described = description_.windows[planned.config_window].gauges[start.line];
    const std::string at = gauge_at_line(config, g);
    if (!start.error.empty()) throw BenchError(at + ": " + start.error);
    std::unique_ptr<GaugeView> view = std::move(start.view);
    // The file is opened again to run it: it must still hold the gauge it was checked for.
    if (view->gauge_name() != described.gauge_name)
      throw BenchError(at + ": " + file_name(described.module_path) + " now holds gauge \"" +
                       printable_excerpt(view->gauge_name()) + "\", not \"" + printable_excerpt(described.gauge_name) +
                       "\"");
    // Both edges are rounded and the width is their difference, so neighbours meet. At scale 0.5,
    // gauges spanning 0 to 5 and 5 to 10 get edges 0, 3 and 5: widths 3 and 2, where rounding each
    // width would give 3 twice and an overlap.
    const int x0 = rounded(described.x * planned.scale_x), y0 = rounded(described.y * planned.scale_y);
    const PixelBox box{x0, y0, std::max(1, rounded((described.x + described.width) * planned.scale_x) - x0),
                       std::max(1, rounded((described.y + described.height) * planned.scale_y) - y0)};
    windows_[start.window].gauges_.emplace_back(g, std::move(view), box);
  }
}

// The set drops names that several gauges share and returns the rest sorted, which the binary
// search in send_apply relies on.
std::vector<std::string> Panel::named_cells() const {
  std::set<std::string> cells;
  for (const PanelWindow& w : windows_)
    for (const PanelGauge& g : w.gauges()) cells.insert(g.view().named_cells().begin(), g.view().named_cells().end());
  return {cells.begin(), cells.end()};
}

std::vector<int32_t> Panel::tokens_read() const {
  std::set<int32_t> tokens;
  for (const PanelWindow& w : windows_)
    for (const PanelGauge& g : w.gauges())
      for (int32_t t : bench::tokens_read(g.view().elements())) tokens.insert(t);
  return {tokens.begin(), tokens.end()};
}

void Panel::apply(const GaugeSettings& settings) {
  send_apply(settings);
  receive_apply();
}

// Refuses a cell that no gauge registers before any host hears of the step. If a gauge fails while
// being sent to, the replies already due are collected before the error goes on.
void Panel::send_apply(const GaugeSettings& settings) {
  const std::vector<std::string> cells = named_cells();
  for (const auto& [name, value] : settings.named)
    if (!std::binary_search(cells.begin(), cells.end(), name))
      throw UsageError("--named " + printable_text(name) + ": no gauge of the panel registers a cell of that name" +
                       did_you_mean(name, cells));
  // Every host is sent its step before any reply is read, so that they all step at once.
  std::exception_ptr first;
  for (PanelWindow& w : windows_)
    for (PanelGauge& g : w.gauges()) {
      GaugeSettings own = settings;
      const auto& registered = g.view().named_cells();
      // A single view refuses cells it does not register, so each gauge gets just its own: with
      // a=1 and b=2 set, a gauge that registers only b is sent b=2.
      std::erase_if(own.named, [&](const auto& n) {
        return std::find(registered.begin(), registered.end(), n.first) == registered.end();
      });
      // After the first failure no further gauge is sent the step; their step_sent_ stays false,
      // so no reply is awaited from them.
      if (!first) {
        try {
          g.view().send_apply(own);
          g.step_sent_ = true;
        } catch (...) {
          first = std::current_exception();
        }
      }
    }
  if (first) {
    // The hosts that were sent their step still have their replies read.
    try {
      // Faults found while collecting are dropped here, since the one that stopped the sending is
      // reported.
      receive_apply();
    } catch (...) {
    }
    std::rethrow_exception(first);
  }
}

void Panel::receive_apply() {
  // The replies are read in turn; after a fault every other one is still read, so that no host
  // is left with a reply the bench never took.
  std::exception_ptr first;
  for (PanelWindow& w : windows_)
    for (PanelGauge& g : w.gauges()) {
      if (!g.step_sent_) continue;
      // Cleared before the read, so a reply that fails is not waited for again by a later call.
      g.step_sent_ = false;
      try {
        g.view().receive_apply();
      } catch (...) {
        if (!first) first = std::current_exception();
      }
    }
  if (first) std::rethrow_exception(first);
}

void Panel::draw(bool night, bool boxes) {
  for (PanelWindow& w : windows_) w.draw(night, boxes);
}

std::vector<std::unique_ptr<GaugeView>> Panel::release_views() {
  std::vector<std::unique_ptr<GaugeView>> views;
  for (PanelWindow& w : windows_)
    for (PanelGauge& g : w.gauges()) views.push_back(g.release_view());
  return views;
}

// Window by window, then in gauge order. begin_finish and await_finish match faults to gauges by
// this position, so the gauges must not change between the two. The pointers refer into the
// windows' own lists.
std::vector<PanelGauge*> Panel::all_gauges() {
  std::vector<PanelGauge*> gauges;
  for (PanelWindow& w : windows_)
    for (PanelGauge& g : w.gauges()) gauges.push_back(&g);
  return gauges;
}

void Panel::finish() {
  begin_finish();
  await_finish();
}

// Every host is asked to end before any is waited for, so that they all end at once; the first
// gauge's fault in the drawing order is the one reported.
void Panel::begin_finish() {
  const std::vector<PanelGauge*> gauges = all_gauges();
  finish_faults_.assign(gauges.size(), std::nullopt);
  for (size_t i = 0; i < gauges.size(); ++i) {
    try {
      gauges[i]->view().begin_finish();
    } catch (const BenchError& e) {
      // Stored rather than thrown, so the gauges after it are still asked to end.
      finish_faults_[i] = e;
    }
  }
}

void Panel::await_finish() {
  const std::vector<PanelGauge*> gauges = all_gauges();
  // Taken out and cleared so that a later call does not report them again. The resize supplies
  // empty entries when begin_finish was not called.
  std::vector<std::optional<BenchError>> faults = std::move(finish_faults_);
  finish_faults_.clear();
  faults.resize(gauges.size());
  for (size_t i = 0; i < gauges.size(); ++i) {
    try {
      gauges[i]->view().await_finish();
    } catch (const BenchError& e) {
      // A gauge whose request failed is waited for as well, but its earlier fault is the one kept.
      if (!faults[i]) faults[i] = e;
    }
  }
  for (const std::optional<BenchError>& fault : faults)
    if (fault) throw *fault;
}

// Lays the windows' canvases over a black screen as they stand, so the panel must have been drawn
// in the same night mode first. The panel must also have been planned with a screen; value()
// throws otherwise.
SurfaceHandle compose_screen(Panel& panel, bool night) {
  const PanelScreen& screen = panel.screen().value();
  SurfaceHandle surface = new_surface(CAIRO_FORMAT_ARGB32, screen.width, screen.height);
  ContextHandle cr(cairo_create(surface.get()));
  cairo_set_source_rgb(cr.get(), 0, 0, 0);
  cairo_paint(cr.get());
  // The outside view: the upper half sky, the lower half ground, dimmed at night.
  DefaultView view;
  if (panel.config().default_view) view = *panel.config().default_view;
  // The view is given in shares of default_view_units: a value equal to it spans the whole screen,
  // half of it half the screen.
  const double x = double(view.x.value) / default_view_units * screen.width;
  const double y = double(view.y.value) / default_view_units * screen.height;
  const double w = double(view.width.value) / default_view_units * screen.width;
  const double h = double(view.height.value) / default_view_units * screen.height;
  const auto fill = [&](uint8_t r, uint8_t g, uint8_t b, double top, double height) {
    const auto channel = [night](uint8_t c) { return (night ? dim_channel(c) : c) / 255.0; };
    cairo_set_source_rgb(cr.get(), channel(r), channel(g), channel(b));
    // Edges are rounded rather than sizes, so the two halves meet without a gap. A view from 0
    // with height 1081 splits at 540.5, rounded to 541: 541 rows of sky and 540 of ground.
    cairo_rectangle(cr.get(), std::round(x), std::round(top), std::round(x + w) - std::round(x),
                    std::round(top + height) - std::round(top));
    cairo_fill(cr.get());
  };
  fill(0x6C, 0x9C, 0xD4, y, h / 2);
  fill(0x6E, 0x5E, 0x3E, y + h / 2, h / 2);
  // In the order the plan sorted them, so a later window covers an earlier one where they overlap.
  for (PanelWindow& window : panel.windows()) {
    const PixelBox& place = window.screen_place().value();
    paint_into_box(cr.get(), window.canvas().surface(), place.x, place.y, place.width, place.height);
  }
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
    throw BenchError(std::string("drawing the screen failed: ") + cairo_status_to_string(cairo_status(cr.get())));
  cairo_surface_flush(surface.get());
  return surface;
}

}  // namespace bench::cli
