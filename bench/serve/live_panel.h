#pragma once
// The gauges of the live view and the values they are shown at. Changes arrive from any thread
// and are kept as values (live_values.h: for a panel, one set of values for all its gauges); a
// timeline's playback (timeline_playback.h) sets them at its rows' times. One drawing thread runs
// and draws each changed gauge once for the latest of its values (the bench's host runs its
// modules from one thread), and an encoding thread per gauge encodes the picture as PNG, the
// bytes `render` writes for the same values, and publishes it as the gauge's next frame, so that
// the gauges' encodings do not wait for one another. live_panel.cpp holds the requests and the
// state, live_drawing.cpp the drawing and encoding threads.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/draw/cairo_handles.h"
#include "bench/serve/frame_patch.h"
#include "bench/serve/gauge_controls.h"
#include "bench/serve/live_values.h"
#include "bench/serve/timeline_playback.h"
#include "bench/view/gauge_view.h"
#include "bench/view/panel.h"
#include "bench/view/timeline.h"

namespace bench::serve {

// A request the live view refuses; `what` is the short reason given to the client.
struct RequestError : std::runtime_error {
  RequestError(int status, const std::string& reason) : std::runtime_error(reason), status(status) {}
  int status;
};

// What changed from a gauge's frame to the next: the rectangle, and its pixels as PNG (none when
// no pixel changed).
struct FramePatch {
  PixelRect rect;
  std::shared_ptr<const std::string> png;
};

struct GaugeFrame {
  uint64_t version = 0;                          // 1 for the first picture, one more for each new one
  uint64_t change = 0;                           // the frame shows every change up to this count of the panel's
  std::shared_ptr<const SurfaceHandle> picture;  // the whole picture; never written once published
  std::shared_ptr<const FramePatch> patch;       // from the version before (the whole picture for the first)
  std::shared_ptr<const std::string> png;        // the whole picture as PNG, from whole_frame() only
};

struct GaugeState {
  std::map<int32_t, double> values;      // every token the gauge reads
  std::map<std::string, int32_t> cells;  // the cells set so far that it registers (the others hold what the gauge left)
  bool night = false;
  std::string stopped;  // why the gauge no longer runs; empty while it does
};

struct TimelineState {
  bool loaded = false;
  bool playing = false;
  bool looping = false;
  double speed = 1.0;  // timeline seconds per second
  size_t row = 0;
  size_t rows = 0;
  double time = 0.0;  // the row's time, in seconds
  double duration = 0.0;
};

// Something the user should be told once, such as the timeline taking over a value set by hand.
struct Notice {
  uint64_t change = 0;  // the change at which it happened
  std::string text;
};

// Where a gauge's frames have taken the drawing thread's time, for the live view's measurements.
struct DrawingTimes {
  uint64_t frames = 0;
  double drawing_seconds = 0.0;   // the step and the drawing
  double encoding_seconds = 0.0;  // PNG
};

struct PanelState {
  uint64_t change = 0;  // one more for every change of a value, a frame or the timeline
  std::vector<GaugeState> gauges;
  std::optional<ValueSet> panel;  // a panel's values, which all its gauges share
  std::vector<uint64_t> frame_versions;
  std::vector<DrawingTimes> times;
  TimelineState timeline;
  std::vector<Notice> notices;  // the latest few, oldest first
};

// Where the gauges stand on a panel's windows, for a view of a panel configuration.
struct WindowLayout {
  int number = 0;
  std::string name;           // "[Window00]"
  std::string title;          // its title in [Window Titles], else its name
  int width = 0, height = 0;  // the window's picture, in pixels
  struct Place {
    size_t gauge = 0;  // the view's gauge number
    std::string line;  // "gauge02"
    int line_number = 0;
    int x = 0, y = 0, width = 0, height = 0;
  };
  std::vector<Place> gauges;                              // in drawing order
  std::shared_ptr<const std::string> day_png, night_png;  // the background
};

class LivePanel {
 public:
  // Loads every module and draws its first frame; throws BenchError for a module that does not
  // load and for a timeline column that no gauge reads.
  LivePanel(const std::vector<std::string>& module_paths, std::optional<cli::Timeline> timeline);
  // The gauges of a panel's windows, one per gauge line, in window and gauge-number order. Their
  // values are the panel's: a token set reaches every gauge that reads it, a named cell every
  // gauge that registers it, the night mode all. A timeline column no gauge reads is warned of in
  // `warnings()` and left out.
  LivePanel(std::unique_ptr<cli::Panel> panel, std::optional<cli::Timeline> timeline);
  ~LivePanel();
  LivePanel(const LivePanel&) = delete;
  LivePanel& operator=(const LivePanel&) = delete;

  size_t gauge_count() const { return controls_.size(); }
  // Whether the gauges are a panel's, sharing one set of values.
  bool is_panel() const { return panel_ != nullptr; }
  // The windows, for a view of a panel configuration; empty for gauges given one by one.
  const std::vector<WindowLayout>& windows() const { return windows_; }
  const GaugeControls& controls(size_t gauge) const { return controls_.at(gauge); }
  const std::vector<GaugeControls>& all_controls() const { return controls_; }
  // What was set aside while starting (a timeline column no gauge of the panel reads).
  const std::vector<std::string>& warnings() const { return warnings_; }

  // Each returns the change count that the gauges' frames reach once they show the change, and
  // throws RequestError for a gauge, token or cell the view does not have, and (409) for a gauge
  // that has stopped. `gauge` names the gauge set; for a panel it may be left out (the value is
  // the panel's), and when given must be one that reads the token or registers the cell.
  uint64_t set_token(std::optional<size_t> gauge, int32_t token, double value);
  uint64_t set_cell(std::optional<size_t> gauge, const std::string& name, int32_t value);
  uint64_t set_night(std::optional<size_t> gauge, bool night);
  // Throw RequestError (409) without a timeline, and (400) for a row past its end or a speed
  // outside slowest_speed to fastest_speed. Play shows the next row at once (the first row again
  // after the last) and the following ones at their times over the speed; a step pauses.
  uint64_t play();
  uint64_t pause();
  uint64_t seek(size_t row);
  uint64_t step(int64_t rows);
  uint64_t set_speed(double speed);
  uint64_t set_looping(bool looping);

  GaugeFrame frame(size_t gauge) const;
  // The frame with its whole picture as PNG, the bytes `render` writes for the same values;
  // encoded once per frame, when first asked for.
  GaugeFrame whole_frame(size_t gauge) const;
  // The rectangle holding every pixel that changed after version `from` up to version `to`; the
  // whole picture when those versions are no longer known.
  PixelRect changed_since(size_t gauge, uint64_t from, uint64_t to) const;
  PanelState state() const;
  // Waits until the change count differs from `seen`, the panel closes or the time passes;
  // returns the change count then.
  uint64_t wait_for_change(uint64_t seen, std::chrono::milliseconds timeout) const;
  // Ends the drawing thread and wakes every waiter for good.
  void close();
  // Closes, then ends every gauge in its host (gauge_kill, module_deinit): throws BenchError for
  // the first that faults or hangs there, once every gauge has been ended.
  void finish();
  // Closes, and hands the panel back with its gauges still running, for an editor that shows it
  // again as edited (null for gauges given one by one). The view draws no more.
  std::unique_ptr<cli::Panel> release_panel();
  bool closed() const;

  using Clock = std::chrono::steady_clock;

 private:
  void start(std::optional<cli::Timeline> timeline);
  void check_gauge(size_t gauge) const;
  // How messages name a gauge: its name, or on a panel `Main panel · gauge02 · SDK.FUEL`.
  std::string gauge_label(size_t gauge) const;
  void check_timeline() const;
  // The scope a request sets, from the gauge it names (or the panel's without one).
  size_t scope_for(std::optional<size_t> gauge, const std::string& what) const;
  // Bumps the change count and wakes the drawing thread and every waiter; returns the count.
  uint64_t announce_locked();
  // Marks the gauges for drawing (those still running) and announces the change; 409 when every
  // one of them has stopped.
  uint64_t redraw_locked(const std::vector<size_t>& gauges, const std::string& what);
  // Sets the row's values; the caller holds the lock.
  void apply_row_locked();
  // Moves the playback to the row due now; returns when it must act next, if it plays.
  std::optional<Clock::time_point> advance_playback_locked();
  void note_locked(std::string text);
  void stop_gauge_locked(size_t gauge, const std::string& reason);
  // The drawing thread (live_drawing.cpp).
  void draw_loop();
  void draw(size_t gauge, const cli::GaugeSettings& settings, uint64_t change);
  void encode_loop(size_t gauge);

  // A drawn picture waiting for its gauge's encoding thread.
  struct DrawnPicture {
    SurfaceHandle pixels;
    uint64_t change = 0;
    double drawing_seconds = 0.0;
  };

  std::unique_ptr<cli::Panel> panel_;                       // the windows' gauges, for a panel
  std::vector<std::unique_ptr<cli::GaugeView>> own_views_;  // the gauges given one by one
  std::vector<cli::GaugeView*> views_;    // every gauge; touched only by the drawing thread after start
  std::vector<cli::PanelGauge*> placed_;  // each gauge's place on a window, or null
  std::vector<WindowLayout> windows_;
  std::vector<GaugeControls> controls_;
  std::optional<cli::Timeline> timeline_;
  std::vector<std::string> warnings_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;  // waiters for frames and state
  std::condition_variable work_;             // the drawing thread
  std::condition_variable drawn_;            // the encoding threads
  bool closing_ = false;
  bool encoding_failed_ = false;  // a picture could not be encoded (the gauge keeps its last frame)
  uint64_t change_ = 0;
  std::unique_ptr<LiveValues> values_;
  std::vector<std::string> stopped_;                         // per gauge: why it no longer runs
  std::vector<bool> dirty_;                                  // changed since the drawing thread last took its values
  std::vector<uint64_t> taken_;                              // the change count when it last took them
  std::vector<std::optional<DrawnPicture>> drawn_pictures_;  // the latest picture not yet taken to encode
  std::vector<GaugeFrame> frames_;
  std::vector<std::vector<std::pair<uint64_t, PixelRect>>> recent_rects_;  // per gauge: the latest versions' patches
  mutable std::mutex whole_mutex_;
  mutable std::vector<std::pair<uint64_t, std::shared_ptr<const std::string>>> whole_pngs_;  // per gauge, by version
  std::vector<DrawingTimes> times_;
  std::vector<Notice> notices_;
  std::optional<TimelinePlayback> playback_;
  std::thread drawing_thread_;
  std::vector<std::thread> encoding_threads_;
};

}  // namespace bench::serve
