#pragma once
// A panel as the host lays it out from its configuration: each window a picture of its design
// size (times the scale) with its background stretched over it, and each gauge line a gauge run
// in a gauge host process of its own (GaugeView), placed at its position and drawn at its size.
// The same gauge may stand on a panel any number of times. A named cell is the panel's: setting
// it reaches every gauge that registers it.
//
// The command line draws whole windows (apply, then draw); the live view may step and render one
// gauge's view alone and then compose its window from the pictures the gauges hold.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/draw/cairo_handles.h"
#include "bench/draw/canvas.h"
#include "bench/view/command_values.h"
#include "bench/view/gauge_view.h"
#include "bench/view/panel_config.h"

namespace bench::cli {

// The largest window picture: as large as a sweep's sheet may be.
inline constexpr int max_window_picture_side = 32767;
inline constexpr int64_t max_window_picture_pixels = int64_t{64} << 20;
// The scales --scale accepts.
inline constexpr double min_panel_scale = 1.0 / 16, max_panel_scale = 16;

struct PanelSetup {
  std::string gauges_dir;     // where the gauge lines' modules are found
  double scale = 1.0;         // picture pixels per design unit
  std::optional<int> window;  // only this window (its number), else all
  RemoteOptions remote;       // how each gauge host runs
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
  GaugeView& view() { return *view_; }
  const GaugeView& view() const { return *view_; }
  // Where the gauge's picture lands on the window's picture.
  const PixelBox& box() const { return box_; }
  // Whether it is drawn at another size than its own (and so resampled).
  bool scaled() const { return box_.width != view_->drawer().width() || box_.height != view_->drawer().height(); }
  // The gauge's picture as it stands (its view's canvas) painted into its box on `cr`.
  void paint(cairo_t* cr) const;

 private:
  PanelGaugeLine line_;
  std::unique_ptr<GaugeView> view_;
  PixelBox box_;
};

class PanelWindow {
 public:
  int number() const { return number_; }
  // "[Window00]", as messages name the window.
  std::string section() const;
  // The picture's file name (ident.png or windowNN.png).
  const std::string& picture_name() const { return picture_name_; }
  int width() const { return canvas_->width(); }
  int height() const { return canvas_->height(); }
  std::vector<PanelGauge>& gauges() { return gauges_; }
  const std::vector<PanelGauge>& gauges() const { return gauges_; }
  // The gauge drawn on top at a pixel of the picture, if any.
  std::optional<size_t> gauge_at(int x, int y) const;

  // Renders every gauge at its last step, then composes the window.
  void draw(bool night);
  // Paints the background and every gauge's picture as it stands, in gauge-number order.
  void compose(bool night);
  Canvas& canvas() { return *canvas_; }
  // The background at the picture's size, by day or at night, for a view that composes the
  // window itself (the live view).
  cairo_surface_t* background(bool night) const { return (night ? night_ : day_).get(); }

 private:
  friend class Panel;
  int number_ = 0;
  std::string picture_name_;
  std::unique_ptr<Canvas> canvas_;
  SurfaceHandle day_, night_;  // the background at the picture's size
  std::vector<PanelGauge> gauges_;
};

// A configuration checked as far as it can be without running a module: the windows chosen, their
// backgrounds and picture sizes, and each gauge line's module file, which lists its gauge.
class PanelPlan {
 public:
  // Throws BenchError naming the configuration's file and line for what the configuration gets
  // wrong (a background, a module not found, a gauge its module does not list), UsageError for a
  // --window or a scale that does not fit it.
  PanelPlan(const PanelConfig& config, const PanelSetup& setup);

  const PanelConfig& config() const { return config_; }
  // The files the panel reads (configuration, backgrounds, modules), which no output may be.
  const std::vector<std::string>& input_files() const { return files_; }
  // How many windows are chosen.
  size_t window_count() const { return windows_.size(); }

 private:
  friend class Panel;
  struct Window {
    size_t config_window = 0;
    std::string picture_name;
    int width = 0, height = 0;                // of the picture
    int design_width = 0, design_height = 0;  // in design units
    SurfaceHandle day, night;                 // the background at the picture's size
    std::vector<std::string> module_paths;    // one per gauge line
  };
  PanelConfig config_;
  PanelSetup setup_;
  std::vector<std::string> files_;
  std::vector<Window> windows_;
};

class Panel {
 public:
  // Starts one gauge host per gauge line and places the gauges; throws BenchError naming the
  // gauge line for a gauge that does not start.
  explicit Panel(PanelPlan plan);

  const PanelConfig& config() const { return config_; }
  std::vector<PanelWindow>& windows() { return windows_; }
  const std::vector<PanelWindow>& windows() const { return windows_; }

  // Every named cell a gauge of the panel registers, sorted.
  std::vector<std::string> named_cells() const;
  // Every token an element of the panel reads, sorted.
  std::vector<int32_t> tokens_read() const;
  // The files the panel reads (configuration, backgrounds, modules).
  const std::vector<std::string>& input_files() const { return files_; }
  // The one-line notes and warnings to print once the panel is drawn: the unread keys, and the
  // gauges that lie wholly outside their windows.
  const std::vector<std::string>& notes() const { return notes_; }

  // Sets every gauge's variables and runs its step; a named cell goes to every gauge that
  // registers it. Throws UsageError for a named cell that no gauge registers.
  void apply(const GaugeSettings& settings);
  // Draws every window.
  void draw(bool night);
  // Ends every gauge in its host (GaugeView::finish): throws BenchError for the first that
  // faults or hangs there, once every gauge has been ended.
  void finish();

 private:
  PanelConfig config_;
  std::vector<std::string> files_;
  std::vector<PanelWindow> windows_;
  std::vector<std::string> notes_;
};

// The module file of a gauge line in the gauges folder: MODULE.dll or MODULE.gau in any case, or
// else the native twin MODULE.so. Throws BenchError saying where it looked, or naming the files
// when more than one matches.
std::string find_panel_module(const std::string& gauges_dir, const std::string& module);

}  // namespace bench::cli
