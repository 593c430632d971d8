#pragma once
// A panel as the host lays it out from its configuration: each window a picture of its design
// size (times the scale, its height stretched by window_size_ratio) with its background stretched
// over it, and each gauge line a gauge run in a gauge host process of its own (GaugeView), placed
// at its position, drawn at its size and laid over what lies beneath it (the background, a gauge
// placed before it) with its key-colour pixels transparent, as the host composes. The same gauge
// may stand on a panel any number of times. A token's value and a named cell are the panel's:
// setting one reaches every gauge that reads it or registers it.
//
// The command line draws whole windows (apply, then draw); the live view may step and render one
// gauge's view alone and then compose its window from the pictures the gauges hold. A window's
// picture and its backgrounds are made when it is first drawn, and may be let go once written.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/draw/cairo_handles.h"
#include "bench/draw/canvas.h"
#include "bench/sys/bench_error.h"
#include "bench/view/command_values.h"
#include "bench/view/gauge_view.h"
#include "bench/view/panel_config.h"
#include "bench/view/panel_description.h"

namespace bench::cli {

// The largest window picture: as large as a sweep's sheet may be.
inline constexpr int max_window_picture_side = 32767;
inline constexpr int64_t max_window_picture_pixels = int64_t{64} << 20;
// The most pixels the pictures of the windows drawn may hold together, and the most gauge hosts a
// panel starts (one per gauge line of the windows drawn).
inline constexpr int64_t max_panel_picture_pixels = int64_t{64} << 20;
inline constexpr size_t max_panel_gauge_hosts = 64;
// The scales --scale accepts.
inline constexpr double min_panel_scale = 1.0 / 16, max_panel_scale = 16;

// A screen the windows are laid out on, as the host lays them out when the panel opens.
struct PanelScreen {
  int width = 0, height = 0;
  bool all_windows = false;  // the hidden windows too
};

struct PanelSetup {
  std::string gauges_dir;             // where the gauge lines' modules are found
  double scale = 1.0;                 // picture pixels per design unit
  std::optional<int> window;          // only this window (its number), else all
  std::optional<PanelScreen> screen;  // lay the windows out on a screen (scale and window do not apply)
  RemoteOptions remote;               // how each gauge host runs
};

// A rectangle of a window's picture, in whole pixels.
struct PixelBox {
  int x = 0, y = 0, width = 0, height = 0;
  bool contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};

class PanelGauge {
 public:
  PanelGauge(const PanelGaugeLine& line, std::unique_ptr<GaugeView> view, const PixelBox& box);

  const PanelGaugeLine& line() const { return line_; }
  // "gauge02", as the line names it.
  std::string key() const;
  GaugeView& view() { return *view_; }
  const GaugeView& view() const { return *view_; }
  // Where the gauge's picture lands on the window's picture.
  const PixelBox& box() const { return box_; }
  // Whether it is drawn at another size than its own (and so resampled).
  bool scaled() const { return box_.width != view_->drawer().width() || box_.height != view_->drawer().height(); }
  // Renders the last step with no ground of its own, to be laid over the window.
  void render(bool night);
  // The gauge's picture as it stands (its view's canvas) laid over `cr` in its box.
  void paint(cairo_t* cr) const;
  // Takes the running view away, for a panel that replaces this one (an edited panel's).
  std::unique_ptr<GaugeView> release_view() { return std::move(view_); }

 private:
  friend class Panel;
  bool step_sent_ = false;  // a step sent whose reply the panel has yet to read
  PanelGaugeLine line_;
  std::unique_ptr<GaugeView> view_;
  PixelBox box_;
};

class PanelWindow {
 public:
  int number() const { return config_.number; }
  const PanelWindowConfig& config() const { return config_; }
  // "[Window00]"
  std::string section() const { return config_.section(); }
  // `[Window00] "Main panel"`, as messages name the window.
  std::string name() const { return config_.name(); }
  // The title [Window Titles] gives it, else its section.
  std::string title() const;
  // The picture's file name (ident.png or windowNN.png).
  const std::string& picture_name() const { return picture_name_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // Where the picture stands on the screen, when the panel is laid out on one.
  const std::optional<PixelBox>& screen_place() const { return screen_place_; }
  std::vector<PanelGauge>& gauges() { return gauges_; }
  const std::vector<PanelGauge>& gauges() const { return gauges_; }
  // The gauge drawn on top at a pixel of the picture, if any.
  std::optional<size_t> gauge_at(int x, int y) const;

  // Renders every gauge at its last step, then composes the window.
  void draw(bool night, bool boxes = false);
  // The same onto another ARGB32 image surface of the picture's size, every pixel of it.
  void draw_onto(cairo_surface_t* target, bool night, bool boxes = false);
  // Paints the background and lays every gauge's picture as it stands over it, in gauge-number
  // order; with `boxes`, each gauge's box and its gaugeNN label over all.
  void compose(bool night, bool boxes = false);
  // The window's picture (made when first asked for).
  Canvas& canvas();
  // The background at the picture's size, by day or at night (made when first asked for).
  cairo_surface_t* background(bool night);
  // Lets the picture and the backgrounds go; they are made again when next drawn.
  void release_pictures();

 private:
  friend class Panel;
  void render_gauges(bool night);
  void compose_onto(cairo_surface_t* target, bool night, bool boxes);
  PanelWindowConfig config_;
  std::string picture_name_;
  std::string background_path_;  // empty for none
  std::string background_at_;    // "FILE:LINE: file=NAME", for a fault found when it is read again
  int width_ = 0, height_ = 0;
  std::optional<PixelBox> screen_place_;
  std::unique_ptr<Canvas> canvas_;
  SurfaceHandle day_, night_;
  std::vector<PanelGauge> gauges_;
};

// A configuration checked as far as it can be without running a module: the windows chosen, their
// backgrounds and picture sizes, and each gauge line's module file, which lists its gauge.
class PanelPlan {
 public:
  // Throws BenchError naming the configuration's file and line for what the configuration gets
  // wrong (a background, a module not found, a gauge its module does not list, pictures or gauge
  // hosts past the panel's bounds), UsageError for a --window, a scale or a screen that does not
  // fit it.
  PanelPlan(PanelDescription description, const PanelSetup& setup);

  const PanelConfig& config() const { return description_.config; }
  const PanelDescription& description() const { return description_; }
  // The files the panel reads (configuration, backgrounds, modules), which no output may be.
  const std::vector<std::string>& input_files() const { return files_; }
  // How many windows are chosen, and each one's picture name (ident.png or windowNN.png), in
  // drawing order.
  size_t window_count() const { return windows_.size(); }
  const std::string& picture_name(size_t window) const { return windows_.at(window).picture_name; }
  // The notes and layout warnings of the windows chosen, one line each.
  const std::vector<std::string>& notes() const { return notes_; }

 private:
  friend class Panel;
  struct Window {
    size_t config_window = 0;
    std::string picture_name;
    int width = 0, height = 0;        // of the picture
    double scale_x = 1, scale_y = 1;  // picture pixels per design unit
    std::optional<PixelBox> screen_place;
  };
  PanelDescription description_;
  PanelSetup setup_;
  std::vector<std::string> files_;
  std::vector<Window> windows_;  // in drawing order (on a screen, the ident order)
  std::vector<std::string> notes_;
};

// A running view of the module at a path for a gauge line of a window (its number), for a panel
// to place; null to have the panel start one.
using GaugeViewSource =
    std::function<std::unique_ptr<GaugeView>(int window, const PanelGaugeLine& line, const std::string& module_path)>;

class Panel {
 public:
  // Starts one gauge host per gauge line (or takes a running one from `views`) and places the
  // gauges; throws BenchError naming the gauge line for a gauge that does not start.
  explicit Panel(PanelPlan plan, const GaugeViewSource& views = {});

  const PanelConfig& config() const { return description_.config; }
  const PanelDescription& description() const { return description_; }
  std::vector<PanelWindow>& windows() { return windows_; }
  const std::vector<PanelWindow>& windows() const { return windows_; }
  // The screen the windows are laid out on, if any.
  const std::optional<PanelScreen>& screen() const { return screen_; }

  // Every named cell a gauge of the panel registers, sorted.
  std::vector<std::string> named_cells() const;
  // Every token an element of the panel reads, sorted.
  std::vector<int32_t> tokens_read() const;
  // The files the panel reads (configuration, backgrounds, modules).
  const std::vector<std::string>& input_files() const { return files_; }
  // The one-line notes and warnings to print once the panel is drawn: the unread keys, what takes
  // no effect, the modules of gauges named alone, and the layout warnings.
  const std::vector<std::string>& notes() const { return notes_; }

  // Sets every gauge's variables and runs its step; a named cell goes to every gauge that
  // registers it. Throws UsageError for a named cell that no gauge registers.
  void apply(const GaugeSettings& settings);
  // The same in two halves: send_apply() sends every host its settings and step before any reply
  // is read, and receive_apply() reads the replies. Between the two, the windows may still be
  // drawn from the steps before (a player draws one row while the hosts compute the next).
  void send_apply(const GaugeSettings& settings);
  void receive_apply();
  // Draws every window.
  void draw(bool night, bool boxes = false);
  // Ends every gauge in its host (GaugeView::finish): throws BenchError for the first that
  // faults or hangs there, once every gauge has been ended.
  void finish();
  // The same in two halves, so that the hosts end while the windows are drawn: begin_finish()
  // asks every host to end, await_finish() waits for them all and throws as finish() does.
  void begin_finish();
  void await_finish();
  // Takes every gauge's running view away, in drawing order, for a panel that replaces this one.
  std::vector<std::unique_ptr<GaugeView>> release_views();

 private:
  PanelDescription description_;
  std::vector<std::string> files_;
  std::vector<PanelWindow> windows_;
  // Every gauge in the drawing order.
  std::vector<PanelGauge*> all_gauges();

  std::vector<std::string> notes_;
  std::optional<PanelScreen> screen_;
  std::vector<std::optional<BenchError>> finish_faults_;  // from begin_finish(), by all_gauges()
};

// The screen with the panel's windows on it, as drawn last (Panel::draw first): the outside view
// ([Default View], else the whole screen) as plain sky and ground, the windows over it in ident
// order at their screen places.
SurfaceHandle compose_screen(Panel& panel, bool night);

}  // namespace bench::cli
