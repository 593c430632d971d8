#pragma once
// The gauges of the live view and the values they are shown at. Changes arrive from any thread;
// one drawing thread runs and draws each changed gauge once for the latest of its values (the
// bench's host runs its modules from one thread), and an encoding thread per gauge encodes the
// picture as PNG, the bytes `render` writes for the same values, and publishes it as the gauge's
// next frame, so that the gauges' encodings do not wait for one another. With a timeline, the
// drawing thread also plays its rows at their times.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/view/gauge_view.h"
#include "bench/view/timeline.h"
#include "bench/draw/cairo_handles.h"
#include "bench/serve/gauge_controls.h"

namespace bench::serve {

// A request the live view refuses; `what` is the short reason given to the client.
struct RequestError : std::runtime_error {
  RequestError(int status, const std::string& reason) : std::runtime_error(reason), status(status) {}
  int status;
};

struct GaugeFrame {
  uint64_t version = 0;  // 1 for the first picture, one more for each new one
  uint64_t change = 0;   // the frame shows every change up to this count of the panel's
  std::shared_ptr<const std::string> png;
};

struct GaugeState {
  std::map<int32_t, double> values;          // every token the gauge reads
  std::map<std::string, int32_t> cells;      // the cells set so far (the others hold what the gauge left)
  bool night = false;
};

struct TimelineState {
  bool loaded = false;
  bool playing = false;
  size_t row = 0;
  size_t rows = 0;
  double time = 0.0;  // the row's time, in seconds
  double duration = 0.0;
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
  std::vector<uint64_t> frame_versions;
  std::vector<DrawingTimes> times;
  TimelineState timeline;
};

class LivePanel {
 public:
  // Loads every module and draws its first frame; throws BenchError for a module that does not
  // load and for a timeline column that no gauge reads.
  LivePanel(const std::vector<std::string>& module_paths, std::optional<cli::Timeline> timeline);
  ~LivePanel();
  LivePanel(const LivePanel&) = delete;
  LivePanel& operator=(const LivePanel&) = delete;

  size_t gauge_count() const { return controls_.size(); }
  const GaugeControls& controls(size_t gauge) const { return controls_.at(gauge); }

  // Each returns the change count that the gauge's frame reaches once it shows the change, and
  // throws RequestError for a gauge, token or cell the panel does not have.
  uint64_t set_token(size_t gauge, int32_t token, double value);
  uint64_t set_cell(size_t gauge, const std::string& name, int32_t value);
  uint64_t set_night(size_t gauge, bool night);
  // Throw RequestError (409) without a timeline, and (400) for a row past its end.
  uint64_t play();
  uint64_t pause();
  uint64_t seek(size_t row);

  GaugeFrame frame(size_t gauge) const;
  PanelState state() const;
  // Waits until the change count differs from `seen`, the panel closes or the time passes;
  // returns the change count then.
  uint64_t wait_for_change(uint64_t seen, std::chrono::milliseconds timeout) const;
  // Ends the drawing thread and wakes every waiter for good.
  void close();
  // Closes, then ends every gauge in its host (gauge_kill, module_deinit): throws BenchError for
  // the first that faults or hangs there, once every gauge has been ended.
  void finish();
  bool closed() const;

 private:
  using Clock = std::chrono::steady_clock;
  void check_gauge(size_t gauge) const;
  // Edits the gauge's values under the lock, marks it for drawing, and returns the change's number.
  uint64_t change_gauge(size_t gauge, const std::function<void(GaugeState&)>& edit);
  void apply_row_locked(size_t row);
  void draw_loop();
  void draw(size_t gauge, const GaugeState& state, uint64_t change);
  void encode_loop(size_t gauge);

  // A drawn picture waiting for its gauge's encoding thread.
  struct DrawnPicture {
    SurfaceHandle pixels;
    uint64_t change = 0;
    double drawing_seconds = 0.0;
  };

  std::vector<std::unique_ptr<cli::GaugeView>> views_;  // touched only by the drawing thread after start
  std::vector<GaugeControls> controls_;
  std::optional<cli::Timeline> timeline_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;  // waiters for frames and state
  std::condition_variable work_;             // the drawing thread
  std::condition_variable drawn_;            // the encoding threads
  bool closing_ = false;
  bool encoding_failed_ = false;  // a picture could not be encoded (the gauge keeps its last frame)
  uint64_t change_ = 0;
  std::vector<GaugeState> gauges_;
  std::vector<bool> dirty_;       // changed since the drawing thread last took its values
  std::vector<uint64_t> taken_;   // the change count when it last took them
  std::vector<std::optional<DrawnPicture>> drawn_pictures_;  // the latest picture not yet taken to encode
  std::vector<GaugeFrame> frames_;
  std::vector<DrawingTimes> times_;
  bool playing_ = false;
  size_t row_ = 0;
  Clock::time_point play_start_;  // when row 0 would have been shown, for the rows' times
  std::thread drawing_thread_;
  std::vector<std::thread> encoding_threads_;
};

// A named cell's value from a number: a whole number in the 32-bit range, or nothing.
std::optional<int32_t> cell_value(double value);

}  // namespace bench::serve
