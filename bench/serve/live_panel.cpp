#include "bench/serve/live_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "bench/draw/png_output.h"
#include "bench/sys/bench_error.h"
#include "bench/sys/printable_text.h"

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
  const int from_stride = cairo_image_surface_get_stride(surface),
            to_stride = cairo_image_surface_get_stride(copy.get());
  const unsigned char* from = cairo_image_surface_get_data(surface);
  unsigned char* to = cairo_image_surface_get_data(copy.get());
  for (int y = 0; y < height; ++y)
    std::memcpy(to + static_cast<ptrdiff_t>(y) * to_stride, from + static_cast<ptrdiff_t>(y) * from_stride,
                static_cast<size_t>(std::min(from_stride, to_stride)));
  cairo_surface_mark_dirty(copy.get());
  return copy;
}

// A gauge's picture as the panel paints it into its place, at the place's size.
SurfaceHandle scaled_copy(const cli::PanelGauge& gauge) {
  const cli::PixelBox& box = gauge.box();
  SurfaceHandle copy(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, box.width, box.height));
  if (cairo_surface_status(copy.get()) != CAIRO_STATUS_SUCCESS)
    throw BenchError(std::string("cannot scale a picture: ") +
                     cairo_status_to_string(cairo_surface_status(copy.get())));
  cairo_t* cr = cairo_create(copy.get());
  cairo_translate(cr, -box.x, -box.y);
  gauge.paint(cr);
  const cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  if (status != CAIRO_STATUS_SUCCESS)
    throw BenchError(std::string("cannot scale a picture: ") + cairo_status_to_string(status));
  cairo_surface_flush(copy.get());
  return copy;
}

}  // namespace

std::optional<int32_t> cell_value(double value) {
  if (!(value >= INT32_MIN && value <= INT32_MAX) || std::trunc(value) != value) return std::nullopt;
  return static_cast<int32_t>(value);
}

LivePanel::LivePanel(const std::vector<std::string>& module_paths, std::optional<cli::Timeline> timeline) {
  for (const std::string& path : module_paths) {
    own_views_.push_back(std::make_unique<cli::GaugeView>(path));
    views_.push_back(own_views_.back().get());
  }
  start(std::move(timeline));
}

LivePanel::LivePanel(std::unique_ptr<cli::Panel> panel, std::optional<cli::Timeline> timeline)
    : panel_(std::move(panel)) {
  for (cli::PanelWindow& w : panel_->windows()) {
    WindowLayout& layout = windows_.emplace_back();
    layout.number = w.number();
    layout.name = w.section();
    layout.width = w.width();
    layout.height = w.height();
    for (cli::PanelGauge& g : w.gauges()) {
      const cli::PixelBox& box = g.box();
      layout.gauges.push_back(
          {.gauge = views_.size(), .x = box.x, .y = box.y, .width = box.width, .height = box.height});
      views_.push_back(&g.view());
      placed_.push_back(&g);
    }
    const auto png = [&](bool night) {
      cairo_surface_t* s = w.background(night);
      return std::make_shared<const std::string>(
          encode_png_rect(s, {0, 0, cairo_image_surface_get_width(s), cairo_image_surface_get_height(s)}));
    };
    layout.day_png = png(false);
    layout.night_png = png(true);
  }
  start(std::move(timeline));
}

void LivePanel::start(std::optional<cli::Timeline> timeline) {
  timeline_ = std::move(timeline);
  placed_.resize(views_.size());
  for (size_t g = 0; g < views_.size(); ++g) {
    controls_.push_back(gauge_controls(*views_[g]));
    // A gauge scaled to its place is shown as the panel draws it there.
    if (placed_[g] && placed_[g]->scaled()) {
      controls_.back().width = placed_[g]->box().width;
      controls_.back().height = placed_[g]->box().height;
    }
    GaugeState& s = gauges_.emplace_back();
    for (const TokenControl& t : controls_.back().tokens) s.values[t.token] = 0.0;
  }
  frames_.resize(views_.size());
  recent_rects_.resize(views_.size());
  whole_pngs_.resize(views_.size());
  times_.resize(views_.size());
  dirty_.assign(views_.size(), false);
  taken_.assign(views_.size(), 0);
  drawn_pictures_.resize(views_.size());
  by_hand_.resize(views_.size());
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
      // The encoding threads count their frames as changes meanwhile.
      std::unique_lock lock(mutex_);
      const uint64_t now = taken_[g] = change_;
      const GaugeState values = gauges_[g];
      lock.unlock();
      draw(g, values, now);
    }
    // Every gauge has a frame before anyone asks for one.
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] {
      return encoding_failed_ ||
             std::all_of(frames_.begin(), frames_.end(), [](const GaugeFrame& f) { return f.picture != nullptr; });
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
    throw RequestError(
        404, "no gauge " + std::to_string(gauge) + " (the view has " + std::to_string(controls_.size()) + ")");
}

void LivePanel::check_timeline() const {
  if (!timeline_) throw RequestError(409, "no timeline is loaded (serve --timeline FILE.csv)");
}

uint64_t LivePanel::announce_locked() {
  ++change_;
  work_.notify_all();
  changed_.notify_all();
  return change_;
}

uint64_t LivePanel::change_gauge(size_t gauge, const std::function<void(GaugeState&)>& edit) {
  std::lock_guard lock(mutex_);
  if (!gauges_[gauge].stopped.empty())
    throw RequestError(409, controls_[gauge].gauge_name + " has stopped: " + gauges_[gauge].stopped);
  edit(gauges_[gauge]);
  dirty_[gauge] = true;
  return announce_locked();
}

namespace {

// The key under which a timeline column and a value set by hand meet.
std::string token_key(int32_t token) { return std::to_string(token); }
std::string cell_key(const std::string& name) { return "cell " + name; }

std::string number_text(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

}  // namespace

uint64_t LivePanel::set_token(size_t gauge, int32_t token, double value) {
  check_gauge(gauge);
  if (!reads_token(controls_[gauge], token))
    throw RequestError(400, "unknown token " + std::to_string(token) + " for " + controls_[gauge].gauge_name);
  return change_gauge(gauge, [&](GaugeState& s) {
    s.values[token] = value;
    by_hand_[gauge].insert(token_key(token));
  });
}

uint64_t LivePanel::set_cell(size_t gauge, const std::string& name, int32_t value) {
  check_gauge(gauge);
  if (!registers_cell(controls_[gauge], name))
    throw RequestError(400, "unknown named cell \"" + printable_text(name) + "\" for " + controls_[gauge].gauge_name);
  if (!panel_) {
    return change_gauge(gauge, [&](GaugeState& s) {
      s.cells[name] = value;
      by_hand_[gauge].insert(cell_key(name));
    });
  }
  // The panel's cell: every gauge that registers it.
  std::lock_guard lock(mutex_);
  if (!gauges_[gauge].stopped.empty())
    throw RequestError(409, controls_[gauge].gauge_name + " has stopped: " + gauges_[gauge].stopped);
  for (size_t g = 0; g < gauges_.size(); ++g)
    if (gauges_[g].stopped.empty() && registers_cell(controls_[g], name)) {
      gauges_[g].cells[name] = value;
      by_hand_[g].insert(cell_key(name));
      dirty_[g] = true;
    }
  return announce_locked();
}

uint64_t LivePanel::set_night(size_t gauge, bool night) {
  check_gauge(gauge);
  return change_gauge(gauge, [&](GaugeState& s) { s.night = night; });
}

namespace {

// The longest wait the playback schedules: far beyond any flight, and far inside the clock's
// range, so that no gap between rows (1e10 s is a valid one) overflows the conversion.
constexpr double longest_wait_seconds = 1e7;

LivePanel::Clock::duration clock_duration(double seconds) {
  const double clamped = std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, longest_wait_seconds);
  return std::chrono::duration_cast<LivePanel::Clock::duration>(std::chrono::duration<double>(clamped));
}

}  // namespace

double LivePanel::offset_at(Clock::time_point t) const {
  return anchor_offset_ + speed_ * std::chrono::duration<double>(t - anchor_clock_).count();
}

LivePanel::Clock::time_point LivePanel::clock_at(double offset) const {
  return anchor_clock_ + clock_duration((offset - anchor_offset_) / speed_);
}

void LivePanel::anchor_locked(double offset) {
  anchor_clock_ = Clock::now();
  anchor_offset_ = offset;
}

uint64_t LivePanel::play() {
  check_timeline();
  std::lock_guard lock(mutex_);
  const auto& rows = timeline_->rows;
  // The next row at once, so that play shows a change however long the row's gap.
  apply_row_locked(row_ + 1 < rows.size() ? row_ + 1 : 0);
  anchor_locked(rows[row_].time - rows[0].time);
  playing_ = true;
  return announce_locked();
}

uint64_t LivePanel::pause() {
  check_timeline();
  std::lock_guard lock(mutex_);
  playing_ = false;
  return announce_locked();
}

uint64_t LivePanel::seek(size_t row) {
  check_timeline();
  if (row >= timeline_->rows.size())
    throw RequestError(400, "row " + std::to_string(row) + " is past the timeline's last row, " +
                                std::to_string(timeline_->rows.size() - 1));
  std::lock_guard lock(mutex_);
  apply_row_locked(row);
  anchor_locked(timeline_->rows[row].time - timeline_->rows[0].time);
  return announce_locked();
}

uint64_t LivePanel::step(int64_t rows) {
  check_timeline();
  std::lock_guard lock(mutex_);
  const int64_t last = static_cast<int64_t>(timeline_->rows.size()) - 1;
  playing_ = false;
  apply_row_locked(static_cast<size_t>(std::clamp(static_cast<int64_t>(row_) + rows, int64_t{0}, last)));
  return announce_locked();
}

uint64_t LivePanel::set_speed(double speed) {
  check_timeline();
  if (!(speed >= slowest_speed && speed <= fastest_speed))
    throw RequestError(400, "speed " + number_text(speed) + " is outside " + number_text(slowest_speed) + " to " +
                                number_text(fastest_speed));
  std::lock_guard lock(mutex_);
  anchor_locked(offset_at(Clock::now()));  // from where it stands, at the new pace
  speed_ = speed;
  return announce_locked();
}

uint64_t LivePanel::set_looping(bool looping) {
  check_timeline();
  std::lock_guard lock(mutex_);
  looping_ = looping;
  return announce_locked();
}

void LivePanel::note_locked(std::string text) {
  constexpr size_t kept = 8;
  notices_.push_back({.change = change_ + 1, .text = std::move(text)});
  if (notices_.size() > kept) notices_.erase(notices_.begin());
}

// Sets every gauge that reads a column to the row's value; the caller holds the lock. A value
// set by hand that the row replaces is noted, once.
void LivePanel::apply_row_locked(size_t row) {
  row_ = row;
  const cli::TimelineRow& r = timeline_->rows[row];
  for (size_t g = 0; g < controls_.size(); ++g) {
    if (!gauges_[g].stopped.empty()) continue;
    for (size_t i = 0; i < timeline_->columns.size(); ++i) {
      const cli::TimelineColumn& column = timeline_->columns[i];
      std::string key;
      if (column.is_token && reads_token(controls_[g], column.token)) {
        key = token_key(column.token);
        gauges_[g].values[column.token] = r.values[i];
      } else if (!column.is_token && registers_cell(controls_[g], column.name)) {
        key = cell_key(column.name);
        // A cell holds whole numbers: the row's value truncated toward zero, if it fits.
        if (const auto v = cell_value(std::isfinite(r.values[i]) ? std::trunc(r.values[i]) : r.values[i]))
          gauges_[g].cells[column.name] = *v;
      } else {
        continue;
      }
      if (by_hand_[g].erase(key))
        note_locked("the timeline took over " + column.header + " of " + controls_[g].gauge_name +
                    " (set by hand) at row " + std::to_string(row + 1) + ", " + number_text(r.values[i]));
      dirty_[g] = true;
    }
  }
  ++change_;
}

// Moves the playback to the row due now; returns when the next row (or the loop's restart) is due.
std::optional<LivePanel::Clock::time_point> LivePanel::advance_playback_locked() {
  if (!playing_) return std::nullopt;
  const auto& rows = timeline_->rows;
  const auto offset = [&](size_t row) { return rows[row].time - rows[0].time; };
  const auto now = Clock::now();
  const double elapsed = offset_at(now);
  size_t due = row_;
  while (due + 1 < rows.size() && offset(due + 1) <= elapsed) ++due;
  if (due != row_) apply_row_locked(due);
  if (row_ + 1 < rows.size()) return clock_at(offset(row_ + 1));
  // The last row: it stays for the gap before it (a 30th of a second for one row), then the
  // first row comes again, or playing ends.
  if (!looping_) {
    playing_ = false;
    announce_locked();
    return std::nullopt;
  }
  const double gap = rows.size() > 1 ? std::max(offset(row_) - offset(row_ - 1), 1.0 / 30) : 1.0 / 30;
  const auto restart = clock_at(offset(row_) + gap);
  if (now < restart) return restart;
  apply_row_locked(0);
  anchor_locked(0.0);
  announce_locked();
  return rows.size() > 1 ? std::optional(clock_at(offset(1))) : std::optional(clock_at(gap));
}

GaugeFrame LivePanel::frame(size_t gauge) const {
  check_gauge(gauge);
  std::lock_guard lock(mutex_);
  GaugeFrame f = frames_[gauge];
  // A gauge whose latest values are drawn and encoded shows every change so far.
  if (!dirty_[gauge] && f.change == taken_[gauge]) f.change = change_;
  return f;
}

GaugeFrame LivePanel::whole_frame(size_t gauge) const {
  GaugeFrame f = frame(gauge);
  std::lock_guard lock(whole_mutex_);
  auto& [version, png] = whole_pngs_[gauge];
  if (version != f.version || !png) {
    png = std::make_shared<const std::string>(encode_png_rect(
        f.picture->get(),
        {0, 0, cairo_image_surface_get_width(f.picture->get()), cairo_image_surface_get_height(f.picture->get())}));
    version = f.version;
  }
  f.png = png;
  return f;
}

PixelRect LivePanel::changed_since(size_t gauge, uint64_t from, uint64_t to) const {
  check_gauge(gauge);
  std::lock_guard lock(mutex_);
  const auto& recent = recent_rects_[gauge];
  PixelRect rect;
  uint64_t reached = to;
  for (auto it = recent.rbegin(); it != recent.rend() && it->first > from; ++it) {
    if (it->first > to) continue;
    rect = united(rect, it->second);
    reached = it->first;
  }
  if (reached == from + 1) return rect;
  // Versions between are no longer known: the whole picture.
  cairo_surface_t* s = frames_[gauge].picture->get();
  return {0, 0, cairo_image_surface_get_width(s), cairo_image_surface_get_height(s)};
}

PanelState LivePanel::state() const {
  std::lock_guard lock(mutex_);
  PanelState s;
  s.change = change_;
  s.gauges = gauges_;
  for (const GaugeFrame& f : frames_) s.frame_versions.push_back(f.version);
  s.times = times_;
  s.notices = notices_;
  if (timeline_) {
    const auto& rows = timeline_->rows;
    s.timeline = {.loaded = true,
                  .playing = playing_,
                  .looping = looping_,
                  .speed = speed_,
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

void LivePanel::stop_gauge_locked(size_t gauge, const std::string& reason) {
  gauges_[gauge].stopped = reason.empty() ? "stopped" : reason;
  dirty_[gauge] = false;
  announce_locked();
}

// Whether the gauge's host process has ended (or waits to be reaped), which the next step would
// find; looked at while the view is idle, so that the page shows a dead gauge without a change.
bool LivePanel::host_ended(size_t gauge) const {
  const pid_t pid = views_[gauge]->host_process();
  if (pid <= 0) return false;
  std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!f) return true;
  char state = 0;
  const int read = std::fscanf(f, "%*d (%*[^)]) %c", &state);
  std::fclose(f);
  return read == 1 && (state == 'Z' || state == 'X');
}

void LivePanel::draw_loop() {
  constexpr auto liveness_interval = std::chrono::milliseconds(500);
  std::unique_lock lock(mutex_);
  auto next_liveness_check = Clock::now() + liveness_interval;
  while (!closing_) {
    const std::optional<Clock::time_point> next_row_due = advance_playback_locked();
    std::vector<std::pair<size_t, GaugeState>> work;
    const uint64_t taken_at = change_;
    for (size_t g = 0; g < dirty_.size(); ++g)
      if (dirty_[g]) {
        work.emplace_back(g, gauges_[g]);
        dirty_[g] = false;
        taken_[g] = taken_at;
      }
    if (work.empty() && Clock::now() >= next_liveness_check) {
      next_liveness_check = Clock::now() + liveness_interval;
      for (size_t g = 0; g < gauges_.size(); ++g)
        if (gauges_[g].stopped.empty()) {
          lock.unlock();
          const bool ended = host_ended(g);
          lock.lock();
          if (ended) {
            // A step finds out how it ended, for the reason shown.
            work.emplace_back(g, gauges_[g]);
            taken_[g] = taken_at;
          }
        }
    }
    if (work.empty()) {
      // Woken to draw, to close, or to start a playback that has no row scheduled yet.
      const bool scheduled = next_row_due.has_value();
      const auto ready = [&] {
        return closing_ || std::find(dirty_.begin(), dirty_.end(), true) != dirty_.end() || (playing_ && !scheduled);
      };
      const auto wake = next_row_due ? std::min(*next_row_due, next_liveness_check) : next_liveness_check;
      work_.wait_until(lock, wake, ready);
      continue;
    }
    lock.unlock();
    for (const auto& [g, s] : work) {
      try {
        draw(g, s, taken_at);
      } catch (const std::exception& e) {
        // The host is gone or the gauge faulted: it stays stopped, with the reason on the page.
        std::fprintf(stderr, "gauge-bench serve: %s has stopped: %s\n", controls_[g].gauge_name.c_str(), e.what());
        lock.lock();
        stop_gauge_locked(g, e.what());
        lock.unlock();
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
  const cli::PanelGauge* placed = placed_[gauge];
  // A gauge of a panel has no ground of its own: the page lays it over its window.
  view.render(settings.night, placed ? no_ground : Ground{});
  DrawnPicture picture{.pixels = placed && placed->scaled() ? scaled_copy(*placed) : copy_of(view.canvas().surface()),
                       .change = change,
                       .drawing_seconds = std::chrono::duration<double>(Clock::now() - start).count()};
  {
    std::lock_guard lock(mutex_);
    drawn_pictures_[gauge] = std::move(picture);
  }
  drawn_.notify_all();
}

// Encodes what changed in the gauge's pictures as they are drawn (a rectangle of the picture as
// PNG) and publishes each as its next frame.
void LivePanel::encode_loop(size_t gauge) {
  constexpr size_t rects_kept = 64;
  std::shared_ptr<const SurfaceHandle> last;
  std::unique_lock lock(mutex_);
  while (true) {
    drawn_.wait(lock, [&] { return closing_ || drawn_pictures_[gauge].has_value(); });
    if (closing_) return;
    DrawnPicture picture = std::move(*drawn_pictures_[gauge]);
    drawn_pictures_[gauge].reset();
    lock.unlock();
    auto pixels = std::make_shared<const SurfaceHandle>(std::move(picture.pixels));
    std::shared_ptr<const FramePatch> patch;
    const auto start = Clock::now();
    try {
      const PixelRect rect = changed_rect(last ? last->get() : nullptr, pixels->get());
      patch = std::make_shared<const FramePatch>(FramePatch{
          .rect = rect,
          .png = std::make_shared<const std::string>(rect.empty() ? "" : encode_png_rect(pixels->get(), rect))});
    } catch (const std::exception& e) {
      std::fprintf(stderr, "gauge-bench serve: cannot encode %s: %s\n", controls_[gauge].gauge_name.c_str(), e.what());
    }
    const double encoding_seconds = std::chrono::duration<double>(Clock::now() - start).count();
    lock.lock();
    if (!patch) {
      encoding_failed_ = true;
      changed_.notify_all();
      continue;
    }
    last = pixels;
    ++times_[gauge].frames;
    times_[gauge].drawing_seconds += picture.drawing_seconds;
    times_[gauge].encoding_seconds += encoding_seconds;
    GaugeFrame& f = frames_[gauge];
    f.picture = std::move(pixels);
    f.patch = std::move(patch);
    ++f.version;
    f.change = picture.change;
    auto& recent = recent_rects_[gauge];
    recent.emplace_back(f.version, f.patch->rect);
    if (recent.size() > rects_kept) recent.erase(recent.begin());
    ++change_;
    changed_.notify_all();
  }
}

}  // namespace bench::serve
