#include "bench/serve/live_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "bench/sys/bench_error.h"
#include "bench/sys/printable_text.h"
#include "bench/draw/png_output.h"

namespace bench::serve {

namespace {

bool reads_token(const GaugeControls& c, int32_t token) {
  return std::any_of(c.tokens.begin(), c.tokens.end(), [&](const TokenControl& t) { return t.token == token; });
}

bool registers_cell(const GaugeControls& c, const std::string& name) {
  return std::find(c.cells.begin(), c.cells.end(), name) != c.cells.end();
}

// A copy of an image surface's pixels, for encoding while the next picture is drawn.
SurfaceHandle copy_of(cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
  SurfaceHandle copy(cairo_image_surface_create(cairo_image_surface_get_format(surface), width, height));
  if (cairo_surface_status(copy.get()) != CAIRO_STATUS_SUCCESS)
    throw BenchError(std::string("cannot copy a picture: ") + cairo_status_to_string(cairo_surface_status(copy.get())));
  const int from_stride = cairo_image_surface_get_stride(surface), to_stride = cairo_image_surface_get_stride(copy.get());
  const unsigned char* from = cairo_image_surface_get_data(surface);
  unsigned char* to = cairo_image_surface_get_data(copy.get());
  for (int y = 0; y < height; ++y)
    std::memcpy(to + static_cast<ptrdiff_t>(y) * to_stride, from + static_cast<ptrdiff_t>(y) * from_stride,
                static_cast<size_t>(std::min(from_stride, to_stride)));
  cairo_surface_mark_dirty(copy.get());
  return copy;
}

}  // namespace

std::optional<int32_t> cell_value(double value) {
  if (!(value >= INT32_MIN && value <= INT32_MAX) || std::trunc(value) != value) return std::nullopt;
  return static_cast<int32_t>(value);
}

LivePanel::LivePanel(const std::vector<std::string>& module_paths, std::optional<cli::Timeline> timeline)
    : timeline_(std::move(timeline)) {
  for (const std::string& path : module_paths) {
    views_.push_back(std::make_unique<cli::GaugeView>(path));
    controls_.push_back(gauge_controls(*views_.back()));
    GaugeState& s = gauges_.emplace_back();
    for (const TokenControl& t : controls_.back().tokens) s.values[t.token] = 0.0;
  }
  frames_.resize(views_.size());
  times_.resize(views_.size());
  dirty_.assign(views_.size(), false);
  taken_.assign(views_.size(), 0);
  drawn_pictures_.resize(views_.size());
  if (timeline_) {
    if (timeline_->rows.empty()) throw BenchError("the timeline has no rows");
    for (const cli::TimelineColumn& column : timeline_->columns) {
      const bool used = std::any_of(controls_.begin(), controls_.end(), [&](const GaugeControls& c) {
        return column.is_token ? reads_token(c, column.token) : registers_cell(c, column.name);
      });
      if (!used) throw BenchError("timeline column \"" + column.header + "\": no gauge of the view reads it");
    }
    apply_row_locked(0);  // no other thread runs yet
  }
  for (size_t g = 0; g < views_.size(); ++g) encoding_threads_.emplace_back([this, g] { encode_loop(g); });
  try {
    for (size_t g = 0; g < views_.size(); ++g) {
      uint64_t change = 0;
      {
        // The encoding threads run already, and count each frame they publish as a change.
        std::lock_guard lock(mutex_);
        change = taken_[g] = change_;
      }
      draw(g, gauges_[g], change);
    }
    // Every gauge has a frame before anyone asks for one.
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] {
      return encoding_failed_ ||
             std::all_of(frames_.begin(), frames_.end(), [](const GaugeFrame& f) { return f.png != nullptr; });
    });
    if (encoding_failed_) throw BenchError("cannot encode the gauges' first frames");
  } catch (...) {
    close();
    for (std::thread& t : encoding_threads_) t.join();
    throw;
  }
  drawing_thread_ = std::thread([this] { draw_loop(); });
}

LivePanel::~LivePanel() {
  close();
  if (drawing_thread_.joinable()) drawing_thread_.join();
  for (std::thread& t : encoding_threads_)
    if (t.joinable()) t.join();
}

void LivePanel::finish() {
  close();
  if (drawing_thread_.joinable()) drawing_thread_.join();
  for (std::thread& t : encoding_threads_)
    if (t.joinable()) t.join();
  std::optional<BenchError> first;
  for (auto& view : views_) {
    try {
      view->finish();
    } catch (const BenchError& e) {
      if (!first) first = e;
    }
  }
  if (first) throw *first;
}

void LivePanel::close() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  work_.notify_all();
  drawn_.notify_all();
  changed_.notify_all();
}

bool LivePanel::closed() const {
  std::lock_guard lock(mutex_);
  return closing_;
}

void LivePanel::check_gauge(size_t gauge) const {
  if (gauge >= controls_.size())
    throw RequestError(404, "no gauge " + std::to_string(gauge) + " (the view has " + std::to_string(controls_.size()) + ")");
}

uint64_t LivePanel::change_gauge(size_t gauge, const std::function<void(GaugeState&)>& edit) {
  uint64_t stamp = 0;
  {
    std::lock_guard lock(mutex_);
    edit(gauges_[gauge]);
    dirty_[gauge] = true;
    stamp = ++change_;
  }
  work_.notify_all();
  changed_.notify_all();
  return stamp;
}

uint64_t LivePanel::set_token(size_t gauge, int32_t token, double value) {
  check_gauge(gauge);
  if (!reads_token(controls_[gauge], token))
    throw RequestError(400, "unknown token " + std::to_string(token) + " for " + controls_[gauge].gauge_name);
  return change_gauge(gauge, [&](GaugeState& s) { s.values[token] = value; });
}

uint64_t LivePanel::set_cell(size_t gauge, const std::string& name, int32_t value) {
  check_gauge(gauge);
  if (!registers_cell(controls_[gauge], name))
    throw RequestError(400, "unknown named cell \"" + printable_text(name) + "\" for " + controls_[gauge].gauge_name);
  return change_gauge(gauge, [&](GaugeState& s) { s.cells[name] = value; });
}

uint64_t LivePanel::set_night(size_t gauge, bool night) {
  check_gauge(gauge);
  return change_gauge(gauge, [&](GaugeState& s) { s.night = night; });
}

uint64_t LivePanel::play() {
  if (!timeline_) throw RequestError(409, "no timeline is loaded (serve --timeline FILE.csv)");
  uint64_t stamp = 0;
  {
    std::lock_guard lock(mutex_);
    if (row_ + 1 >= timeline_->rows.size()) apply_row_locked(0);  // played to the end: from the start again
    const double offset = timeline_->rows[row_].time - timeline_->rows[0].time;
    play_start_ = Clock::now() - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(offset));
    playing_ = true;
    ++change_;
    stamp = change_;
  }
  work_.notify_all();
  changed_.notify_all();
  return stamp;
}

uint64_t LivePanel::pause() {
  if (!timeline_) throw RequestError(409, "no timeline is loaded (serve --timeline FILE.csv)");
  uint64_t stamp = 0;
  {
    std::lock_guard lock(mutex_);
    playing_ = false;
    ++change_;
    stamp = change_;
  }
  changed_.notify_all();
  return stamp;
}

uint64_t LivePanel::seek(size_t row) {
  if (!timeline_) throw RequestError(409, "no timeline is loaded (serve --timeline FILE.csv)");
  if (row >= timeline_->rows.size())
    throw RequestError(400, "row " + std::to_string(row) + " is past the timeline's last row, " +
                                std::to_string(timeline_->rows.size() - 1));
  uint64_t stamp = 0;
  {
    std::lock_guard lock(mutex_);
    apply_row_locked(row);
    if (playing_) {
      const double offset = timeline_->rows[row].time - timeline_->rows[0].time;
      play_start_ = Clock::now() - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(offset));
    }
    stamp = change_;
  }
  work_.notify_all();
  changed_.notify_all();
  return stamp;
}

// Sets every gauge that reads a column to the row's value; the caller holds the lock.
void LivePanel::apply_row_locked(size_t row) {
  row_ = row;
  const cli::TimelineRow& r = timeline_->rows[row];
  for (size_t g = 0; g < controls_.size(); ++g) {
    for (size_t i = 0; i < timeline_->columns.size(); ++i) {
      const cli::TimelineColumn& column = timeline_->columns[i];
      if (column.is_token && reads_token(controls_[g], column.token)) {
        gauges_[g].values[column.token] = r.values[i];
      } else if (!column.is_token && registers_cell(controls_[g], column.name)) {
        // A cell holds whole numbers: the row's value truncated toward zero, if it fits.
        if (const auto v = cell_value(std::isfinite(r.values[i]) ? std::trunc(r.values[i]) : r.values[i]))
          gauges_[g].cells[column.name] = *v;
      } else {
        continue;
      }
      dirty_[g] = true;
    }
  }
  ++change_;
}

GaugeFrame LivePanel::frame(size_t gauge) const {
  check_gauge(gauge);
  std::lock_guard lock(mutex_);
  GaugeFrame f = frames_[gauge];
  // A gauge whose latest values are drawn and encoded shows every change so far.
  if (!dirty_[gauge] && f.change == taken_[gauge]) f.change = change_;
  return f;
}

PanelState LivePanel::state() const {
  std::lock_guard lock(mutex_);
  PanelState s;
  s.change = change_;
  s.gauges = gauges_;
  for (const GaugeFrame& f : frames_) s.frame_versions.push_back(f.version);
  s.times = times_;
  if (timeline_) {
    const auto& rows = timeline_->rows;
    s.timeline = {.loaded = true,
                  .playing = playing_,
                  .row = row_,
                  .rows = rows.size(),
                  .time = rows[row_].time,
                  .duration = rows.back().time - rows.front().time};
  }
  return s;
}

uint64_t LivePanel::wait_for_change(uint64_t seen, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return closing_ || change_ != seen; });
  return change_;
}

void LivePanel::draw_loop() {
  std::unique_lock lock(mutex_);
  while (!closing_) {
    std::optional<Clock::time_point> next_row_due;
    if (playing_) {
      const auto& rows = timeline_->rows;
      const double elapsed = std::chrono::duration<double>(Clock::now() - play_start_).count();
      size_t due = row_;
      while (due + 1 < rows.size() && rows[due + 1].time - rows[0].time <= elapsed) ++due;
      if (due != row_) apply_row_locked(due);
      if (row_ + 1 >= rows.size()) {
        playing_ = false;
        ++change_;
        changed_.notify_all();
      } else {
        next_row_due = play_start_ + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>(rows[row_ + 1].time - rows[0].time));
      }
    }
    std::vector<std::pair<size_t, GaugeState>> work;
    const uint64_t taken_at = change_;
    for (size_t g = 0; g < dirty_.size(); ++g)
      if (dirty_[g]) {
        work.emplace_back(g, gauges_[g]);
        dirty_[g] = false;
        taken_[g] = taken_at;
      }
    if (work.empty()) {
      // Woken to draw, to close, or to start a playback that has no row scheduled yet.
      const bool scheduled = next_row_due.has_value();
      const auto ready = [&] {
        return closing_ || std::find(dirty_.begin(), dirty_.end(), true) != dirty_.end() || (playing_ && !scheduled);
      };
      if (next_row_due) {
        work_.wait_until(lock, *next_row_due, ready);
      } else {
        work_.wait(lock, ready);
      }
      continue;
    }
    lock.unlock();
    for (const auto& [g, s] : work) {
      try {
        draw(g, s, taken_at);
      } catch (const std::exception& e) {
        // The view keeps serving the gauge's last frame; the next change tries again.
        std::fprintf(stderr, "gauge-bench serve: cannot draw %s: %s\n", controls_[g].gauge_name.c_str(), e.what());
      }
    }
    lock.lock();
  }
}

// Draws one gauge at the given values and hands a copy of the picture to its encoding thread,
// in place of any picture that thread has not taken yet.
void LivePanel::draw(size_t gauge, const GaugeState& state, uint64_t change) {
  cli::GaugeSettings settings;
  settings.variables = state.values;
  settings.named.assign(state.cells.begin(), state.cells.end());
  settings.night = state.night;
  cli::GaugeView& view = *views_[gauge];
  const auto start = Clock::now();
  view.apply(settings);
  view.render(settings.night);
  DrawnPicture picture{.pixels = copy_of(view.canvas().surface()), .change = change,
                       .drawing_seconds = std::chrono::duration<double>(Clock::now() - start).count()};
  {
    std::lock_guard lock(mutex_);
    drawn_pictures_[gauge] = std::move(picture);
  }
  drawn_.notify_all();
}

// Encodes the gauge's pictures as they are drawn and publishes each as its next frame.
void LivePanel::encode_loop(size_t gauge) {
  std::unique_lock lock(mutex_);
  while (true) {
    drawn_.wait(lock, [&] { return closing_ || drawn_pictures_[gauge].has_value(); });
    if (closing_) return;
    DrawnPicture picture = std::move(*drawn_pictures_[gauge]);
    drawn_pictures_[gauge].reset();
    lock.unlock();
    std::shared_ptr<const std::string> png;
    const auto start = Clock::now();
    try {
      const std::vector<uint8_t> bytes = encode_png(picture.pixels.get());
      png = std::make_shared<const std::string>(bytes.begin(), bytes.end());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "gauge-bench serve: cannot encode %s: %s\n", controls_[gauge].gauge_name.c_str(), e.what());
    }
    const double encoding_seconds = std::chrono::duration<double>(Clock::now() - start).count();
    lock.lock();
    if (!png) {
      encoding_failed_ = true;
      changed_.notify_all();
      continue;
    }
    ++times_[gauge].frames;
    times_[gauge].drawing_seconds += picture.drawing_seconds;
    times_[gauge].encoding_seconds += encoding_seconds;
    frames_[gauge].png = std::move(png);
    ++frames_[gauge].version;
    frames_[gauge].change = picture.change;
    ++change_;
    changed_.notify_all();
  }
}

}  // namespace bench::serve
