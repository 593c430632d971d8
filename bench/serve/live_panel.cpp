/*
 * Keeps the values a set of gauges is shown at and turns each accepted change into redraw work. A
 * request checks its arguments, then under mutex_ updates values_ or playback_, marks the gauges
 * affected in dirty_ and raises change_, waking the drawing thread and the waiters. The pictures
 * come back through frames_, which the frame and state queries read. Both constructors fill views_
 * and then call start(), which returns once every gauge has a first frame. Shutdown sets closing_
 * and joins the threads before this thread touches the gauges again.
 */
#include "bench/serve/live_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "bench/draw/png_output.h"
#include "bench/sys/bench_error.h"
#include "bench/sys/printable_text.h"
#include "bench/sys/word_list.h"

namespace bench::serve {

namespace {

// "%g" keeps six significant digits and drops trailing zeros, so 4.0 prints as "4" and 0.25 as
// "0.25"; its longest result fits easily in 32 bytes.
std::string number_text(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

}  // namespace

LivePanel::LivePanel(const std::vector<std::string>& module_paths, std::optional<cli::Timeline> timeline) {
  for (const std::string& path : module_paths) {
    own_views_.push_back(std::make_unique<cli::GaugeView>(path));
    // The raw pointer stays valid while own_views_ grows, because each view is its own heap
    // object.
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
    layout.title = w.title();
    layout.width = w.width();
    layout.height = w.height();
    for (cli::PanelGauge& g : w.gauges()) {
      const cli::PixelBox& box = g.box();
      // The count before the push is the number this gauge is about to get: after a first window
      // of three gauges, the second window's first gauge is 3. views_ and placed_ must grow
      // together, as one index serves both.
      layout.gauges.push_back({.gauge = views_.size(),
                               .line = g.key(),
                               .line_number = g.line().line,
                               .x = box.x,
                               .y = box.y,
                               .width = box.width,
                               .height = box.height});
      views_.push_back(&g.view());
      placed_.push_back(&g);
    }
    // Each background is encoded once, here, as a shared constant string, so a request for it
    // needs no drawing.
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

// The order matters: the per-gauge vectors get their final size before any thread indexes them,
// the first frames are drawn on this thread, and the drawing thread starts last, so that two
// threads never draw at once.
void LivePanel::start(std::optional<cli::Timeline> timeline) {
  timeline_ = std::move(timeline);
  // Gauges given one by one have no places, so this fills placed_ with nulls; for a panel it
  // already has this length.
  placed_.resize(views_.size());
  std::vector<size_t> scope_of;
  for (size_t g = 0; g < views_.size(); ++g) {
    controls_.push_back(gauge_controls(*views_[g]));
    // A gauge scaled to its place is shown as the panel draws it there.
    if (placed_[g] && placed_[g]->scaled()) {
      controls_.back().width = placed_[g]->box().width;
      controls_.back().height = placed_[g]->box().height;
    }
    // A panel's gauges share one set of values; gauges given one by one have one each.
    scope_of.push_back(panel_ ? 0 : g);
  }
  // With three gauges the scopes are {0, 0, 0} for a panel and {0, 1, 2} otherwise.
  values_ = std::make_unique<LiveValues>(controls_, std::move(scope_of));
  stopped_.resize(views_.size());
  frames_.resize(views_.size());
  recent_rects_.resize(views_.size());
  whole_pngs_.resize(views_.size());
  times_.resize(views_.size());
  dirty_.assign(views_.size(), false);
  taken_.assign(views_.size(), 0);
  drawn_pictures_.resize(views_.size());
  if (timeline_) {
    if (timeline_->row_count() == 0) throw BenchError("the timeline has no rows");
    // A column no gauge reads: for gauges given one by one the timeline's fault; a panel's
    // windows may be played apart, so there it is one warning and the column is left out.
    std::vector<std::string> unread;
    // Runs backwards so that dropping column i leaves the indices still to come unchanged. The
    // test comes before the decrement, so the unsigned index stops at 0.
    for (size_t i = timeline_->columns.size(); i-- > 0;) {
      const cli::TimelineColumn& column = timeline_->columns[i];
      bool used = false;
      for (size_t scope = 0; scope < values_->scopes() && !used; ++scope)
        used =
            column.is_token ? values_->scope_reads(scope, column.token) : values_->scope_registers(scope, column.name);
      if (used) continue;
      if (!panel_)
        throw BenchError("timeline column \"" + printable_excerpt(column.header) + "\": no gauge of the view reads it");
      // Inserting at the front restores the timeline's column order. The header is copied before
      // drop_column(), which ends the use of `column`.
      unread.insert(unread.begin(), "\"" + printable_excerpt(column.header, 60) + "\"");
      timeline_->drop_column(i);
    }
    if (!unread.empty())
      warnings_.push_back("warning: " + std::string(unread.size() == 1 ? "timeline column " : "timeline columns ") +
                          join_words(unread, 12) + ": no gauge of the panel reads " +
                          (unread.size() == 1 ? "it" : "them"));
    std::vector<double> times;
    for (size_t row = 0; row < timeline_->row_count(); ++row) times.push_back(timeline_->time(row));
    playback_.emplace(std::move(times));
    // Done before the first drawing, so that the first frames already show the playback's starting
    // row.
    apply_row_locked();  // no other thread runs yet
  }
  for (size_t g = 0; g < views_.size(); ++g) encoding_threads_.emplace_back([this, g] { encode_loop(g); });
  try {
    for (size_t g = 0; g < views_.size(); ++g) {
      // The encoding threads count their frames as changes meanwhile.
      std::unique_lock lock(mutex_);
      // The count and the settings are read under one lock, so `now` is the count these settings
      // belong to.
      const uint64_t now = taken_[g] = change_;
      const cli::GaugeSettings settings = values_->settings_of(g);
      lock.unlock();
      draw(g, settings, now);
    }
    // Every gauge has a frame before anyone asks for one.
    std::unique_lock lock(mutex_);
    // A failed encoding must end the wait too, since that gauge might never get a picture.
    changed_.wait(lock, [&] {
      return encoding_failed_ ||
             std::all_of(frames_.begin(), frames_.end(), [](const GaugeFrame& f) { return f.picture != nullptr; });
    });
    if (encoding_failed_) throw BenchError("cannot encode the gauges' first frames");
  } catch (...) {
    // The destructor does not run when a constructor throws, and destroying a joinable std::thread
    // ends the program, so the threads are joined here. Unwinding has already released the lock
    // that close() takes.
    close();
    for (std::thread& t : encoding_threads_) t.join();
    throw;
  }
  drawing_thread_ = std::thread([this] { draw_loop(); });
}

LivePanel::~LivePanel() {
  close();
  // The thread may have been joined already by finish() or release_panel().
  if (drawing_thread_.joinable()) drawing_thread_.join();
  for (std::thread& t : encoding_threads_)
    if (t.joinable()) t.join();
}

void LivePanel::finish() {
  close();
  if (drawing_thread_.joinable()) drawing_thread_.join();
  for (std::thread& t : encoding_threads_)
    if (t.joinable()) t.join();
  // With the threads joined, this thread may call the views. An error does not stop the loop: if
  // gauges 1 and 3 both throw BenchError, all are still ended and gauge 1's error is reported.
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

std::unique_ptr<cli::Panel> LivePanel::release_panel() {
  close();
  if (drawing_thread_.joinable()) drawing_thread_.join();
  for (std::thread& t : encoding_threads_)
    if (t.joinable()) t.join();
  // These pointers lead into the panel being handed over. frames_ and controls_ stay, so frame()
  // still answers with the last pictures.
  views_.clear();
  placed_.clear();
  return std::move(panel_);
}

void LivePanel::close() {
  {
    // The flag is set under the lock so that a waiter between testing its condition and going to
    // sleep cannot miss the wake-up. Closing twice does no harm, and nothing is joined here.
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

std::string LivePanel::gauge_label(size_t gauge) const {
  // placed_ does not tell the window, so the loops below find it by comparing the gauge's address.
  const cli::PanelGauge* placed = placed_.at(gauge);
  if (!placed) return controls_[gauge].gauge_name;
  for (const cli::PanelWindow& w : panel_->windows())
    for (const cli::PanelGauge& g : w.gauges())
      if (&g == placed) return w.title() + " · " + g.key() + " · " + controls_[gauge].gauge_name;
  return controls_[gauge].gauge_name;
}

void LivePanel::check_gauge(size_t gauge) const {
  if (gauge >= controls_.size())
    throw RequestError(
        404, "no gauge " + std::to_string(gauge) + " (the view has " + std::to_string(controls_.size()) + ")");
}

void LivePanel::check_timeline() const {
  // start() sets timeline_ and playback_ together, so passing this check also means playback_ may
  // be dereferenced.
  if (!timeline_) throw RequestError(409, "no timeline is loaded (serve --timeline FILE.csv)");
}

size_t LivePanel::scope_for(std::optional<size_t> gauge, const std::string& what) const {
  if (gauge) {
    check_gauge(*gauge);
    return values_->scope_of(*gauge);
  }
  if (!panel_)
    throw RequestError(400, what + ": name the gauge (gauge=N); the view's gauges each have their own values");
  // A panel has one scope, number 0, as set up in start().
  return 0;
}

// The caller holds mutex_, so the count belongs to this change: from 41 it returns 42, and a frame
// shows the change once its own `change` is at least 42.
uint64_t LivePanel::announce_locked() {
  ++change_;
  work_.notify_all();
  changed_.notify_all();
  return change_;
}

uint64_t LivePanel::redraw_locked(const std::vector<size_t>& gauges, const std::string& what) {
  bool running = false;
  for (size_t g : gauges)
    if (stopped_[g].empty()) {
      dirty_[g] = true;
      running = true;
    }
  // One running gauge is enough to accept the change. An empty list is accepted too: nothing is
  // drawn, but the count still rises.
  if (!running && !gauges.empty())
    throw RequestError(409, gauges.size() == 1 ? gauge_label(gauges[0]) + " has stopped: " + stopped_[gauges[0]]
                                               : "every gauge that " + what + " has stopped");
  return announce_locked();
}

uint64_t LivePanel::set_token(std::optional<size_t> gauge, int32_t token, double value) {
  const size_t scope = scope_for(gauge, "token " + std::to_string(token));
  // On a panel, naming a gauge narrows this check but not the effect: the value is still set for
  // the whole scope.
  if (gauge ? !values_->reads(*gauge, token) : !values_->scope_reads(scope, token))
    throw RequestError(400, "unknown token " + std::to_string(token) + " for " +
                                (gauge ? gauge_label(*gauge) : std::string("the panel")));
  std::lock_guard lock(mutex_);
  // A stopped gauge named outright is refused even if others in its scope still run;
  // redraw_locked() refuses only when all of them have stopped.
  if (gauge && !stopped_[*gauge].empty())
    throw RequestError(409, gauge_label(*gauge) + " has stopped: " + stopped_[*gauge]);
  return redraw_locked(values_->set_token(scope, token, value), "reads token " + std::to_string(token));
}

uint64_t LivePanel::set_cell(std::optional<size_t> gauge, const std::string& name, int32_t value) {
  const size_t scope = scope_for(gauge, "cell " + printable_excerpt(name, 64));
  if (gauge ? !values_->registers(*gauge, name) : !values_->scope_registers(scope, name))
    throw RequestError(400, "unknown named cell \"" + printable_excerpt(name, 64) + "\" for " +
                                (gauge ? gauge_label(*gauge) : std::string("the panel")));
  std::lock_guard lock(mutex_);
  if (gauge && !stopped_[*gauge].empty())
    throw RequestError(409, gauge_label(*gauge) + " has stopped: " + stopped_[*gauge]);
  return redraw_locked(values_->set_cell(scope, name, value), "registers \"" + printable_excerpt(name, 64) + "\"");
}

uint64_t LivePanel::set_night(std::optional<size_t> gauge, bool night) {
  const size_t scope = scope_for(gauge, "night");
  std::lock_guard lock(mutex_);
  if (gauge && !stopped_[*gauge].empty())
    throw RequestError(409, gauge_label(*gauge) + " has stopped: " + stopped_[*gauge]);
  // The last argument completes the message "every gauge that it reaches has stopped".
  return redraw_locked(values_->set_night(scope, night), "it reaches");
}

uint64_t LivePanel::play() {
  check_timeline();
  std::lock_guard lock(mutex_);
  playback_->play(Clock::now());
  apply_row_locked();
  return announce_locked();
}

uint64_t LivePanel::pause() {
  check_timeline();
  std::lock_guard lock(mutex_);
  playback_->pause();
  return announce_locked();
}

uint64_t LivePanel::seek(size_t row) {
  check_timeline();
  // start() refuses a timeline without rows, so the subtraction below cannot wrap; ten rows allow
  // 0 to 9.
  if (row >= timeline_->row_count())
    throw RequestError(400, "row " + std::to_string(row) + " is past the timeline's last row, " +
                                std::to_string(timeline_->row_count() - 1));
  std::lock_guard lock(mutex_);
  playback_->seek(row, Clock::now());
  apply_row_locked();
  return announce_locked();
}

uint64_t LivePanel::step(int64_t rows) {
  check_timeline();
  std::lock_guard lock(mutex_);
  playback_->step(rows);
  apply_row_locked();
  return announce_locked();
}

uint64_t LivePanel::set_speed(double speed) {
  check_timeline();
  // Written as a negated range so that NaN, which fails both comparisons, is refused as well.
  if (!(speed >= slowest_speed && speed <= fastest_speed))
    throw RequestError(400, "speed " + number_text(speed) + " is outside " + number_text(slowest_speed) + " to " +
                                number_text(fastest_speed));
  std::lock_guard lock(mutex_);
  playback_->set_speed(speed, Clock::now());
  return announce_locked();
}

uint64_t LivePanel::set_looping(bool looping) {
  check_timeline();
  std::lock_guard lock(mutex_);
  playback_->set_looping(looping);
  return announce_locked();
}

void LivePanel::note_locked(std::string text) {
  constexpr size_t kept = 8;
  // The note is made before apply_row_locked() raises the count, hence the + 1: at count 10 it is
  // stamped 11.
  notices_.push_back({.change = change_ + 1, .text = std::move(text)});
  if (notices_.size() > kept) notices_.erase(notices_.begin());
}

// Sets every scope that reads a column of the row the playback shows; a value set by hand that
// the row replaces is noted, once. The caller holds the lock.
void LivePanel::apply_row_locked() {
  std::vector<std::string> taken_over;
  for (size_t g : values_->apply_row(*timeline_, playback_->row(), taken_over))
    if (stopped_[g].empty()) dirty_[g] = true;
  for (std::string& text : taken_over) note_locked(std::move(text));
  // Raises the count without waking anyone; callers with threads running announce next. A seek at
  // count 10 therefore returns 12.
  ++change_;
}

std::optional<LivePanel::Clock::time_point> LivePanel::advance_playback_locked() {
  if (!playback_) return std::nullopt;
  const TimelinePlayback::Advance a = playback_->advance(Clock::now());
  if (a.moved) apply_row_locked();
  // An end without a new row is announced too, so that viewers learn the playback has changed.
  if (a.moved || a.ended) announce_locked();
  return a.next;
}

GaugeFrame LivePanel::frame(size_t gauge) const {
  check_gauge(gauge);
  std::lock_guard lock(mutex_);
  // The copy shares the picture, which stays alive after a newer frame replaces it. For example, a
  // frame drawn for change 40 is reported as 45 if the later changes touched only other gauges, so
  // a client waiting for 45 here is answered.
  GaugeFrame f = frames_[gauge];
  // A gauge whose latest values are drawn and encoded shows every change so far.
  if (!dirty_[gauge] && f.change == taken_[gauge]) f.change = change_;
  return f;
}

GaugeFrame LivePanel::whole_frame(size_t gauge) const {
  GaugeFrame f = frame(gauge);
  // frame() has released mutex_ by now, so a slow encoding holds up only other whole_frame()
  // calls, not the requests or the drawing.
  std::lock_guard lock(whole_mutex_);
  auto& [version, png] = whole_pngs_[gauge];
  // Each gauge caches one version; the null test covers the first call, when nothing is cached.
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
  // Walks from the newest patch to the oldest, joining those in (from, to]. From 3 to 6 it joins
  // 6, 5 and 4 and reaches 4, which is from + 1, so nothing is missing. Had the list begun at 5,
  // the whole picture would be returned.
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
  // One lock for the whole copy, so that the values, frame versions and change count belong to the
  // same moment.
  std::lock_guard lock(mutex_);
  PanelState s;
  s.change = change_;
  for (size_t g = 0; g < views_.size(); ++g) {
    const ValueSet v = values_->gauge_values(g);
    s.gauges.push_back({.values = v.values, .cells = v.cells, .night = v.night, .stopped = stopped_[g]});
  }
  if (panel_) s.panel = values_->scope(0);
  for (const GaugeFrame& f : frames_) s.frame_versions.push_back(f.version);
  s.times = times_;
  s.notices = notices_;
  if (playback_)
    s.timeline = {.loaded = true,
                  .playing = playback_->playing(),
                  .looping = playback_->looping(),
                  .speed = playback_->speed(),
                  .row = playback_->row(),
                  .rows = playback_->rows(),
                  .time = playback_->time(),
                  .duration = playback_->duration()};
  return s;
}

uint64_t LivePanel::wait_for_change(uint64_t seen, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // Returns at once if the count already differs, and also after closing, so a caller that loops
  // must test closed() as well.
  changed_.wait_for(lock, timeout, [&] { return closing_ || change_ != seen; });
  return change_;
}

void LivePanel::stop_gauge_locked(size_t gauge, const std::string& reason) {
  // An empty string here means the gauge is running, so a missing reason is replaced by "stopped".
  stopped_[gauge] = reason.empty() ? "stopped" : printable_text(reason);
  // A mark left standing would keep frame() from reporting newer change counts for this gauge.
  dirty_[gauge] = false;
  announce_locked();
}

}  // namespace bench::serve
