// The live panel's drawing thread, which plays the timeline, runs and draws each changed gauge
// and watches that every gauge host still runs, and its encoding threads, one per gauge, which
// encode what changed in each picture and publish it as the gauge's next frame.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bench/draw/png_output.h"
#include "bench/serve/live_panel.h"
#include "bench/sys/bench_error.h"
#include "bench/sys/printable_text.h"

namespace bench::serve {

namespace {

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

// A gauge's picture as the panel lays it into its place, at the place's size, on no ground: the
// page lays it over the window's background.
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

void LivePanel::draw_loop() {
  constexpr auto liveness_interval = std::chrono::milliseconds(500);
  std::unique_lock lock(mutex_);
  auto next_liveness_check = Clock::now() + liveness_interval;
  while (!closing_) {
    const std::optional<Clock::time_point> next_row_due = advance_playback_locked();
    std::vector<std::pair<size_t, cli::GaugeSettings>> work;
    const uint64_t taken_at = change_;
    for (size_t g = 0; g < dirty_.size(); ++g)
      if (dirty_[g]) {
        work.emplace_back(g, values_->settings_of(g));
        dirty_[g] = false;
        taken_[g] = taken_at;
      }
    if (work.empty() && Clock::now() >= next_liveness_check) {
      next_liveness_check = Clock::now() + liveness_interval;
      // Asked of each gauge's host while the view is idle, so that the page shows a dead gauge
      // without waiting for a change; the views are this thread's alone.
      for (size_t g = 0; g < views_.size(); ++g)
        if (stopped_[g].empty()) {
          lock.unlock();
          const bool ended = views_[g]->host_ended();
          lock.lock();
          if (ended) {
            // A step finds out how it ended, for the reason shown.
            work.emplace_back(g, values_->settings_of(g));
            taken_[g] = taken_at;
          }
        }
    }
    if (work.empty()) {
      // Woken to draw, to close, or to start a playback that has no row scheduled yet.
      const bool scheduled = next_row_due.has_value();
      const auto ready = [&] {
        return closing_ || std::find(dirty_.begin(), dirty_.end(), true) != dirty_.end() ||
               (playback_ && playback_->playing() && !scheduled);
      };
      const auto wake = next_row_due ? std::min(*next_row_due, next_liveness_check) : next_liveness_check;
      work_.wait_until(lock, wake, ready);
      continue;
    }
    lock.unlock();
    for (const auto& [g, settings] : work) {
      try {
        draw(g, settings, taken_at);
      } catch (const std::exception& e) {
        // The host is gone or the gauge faulted: it stays stopped, with the reason on the page.
        std::fprintf(stderr, "gauge-bench serve: %s has stopped: %s\n", printable_text(gauge_label(g)).c_str(),
                     printable_text(e.what()).c_str());
        lock.lock();
        stop_gauge_locked(g, e.what());
        lock.unlock();
      }
    }
    lock.lock();
  }
}

// Runs and draws one gauge at the given values and hands a copy of the picture to its encoding
// thread, in place of any picture that thread has not taken yet.
void LivePanel::draw(size_t gauge, const cli::GaugeSettings& settings, uint64_t change) {
  cli::GaugeView& view = *views_[gauge];
  const auto start = Clock::now();
  view.apply(settings);
  cli::PanelGauge* placed = placed_[gauge];
  SurfaceHandle pixels;
  if (placed) {
    placed->render(settings.night);
    pixels = placed->scaled() ? scaled_copy(*placed) : copy_of(view.canvas().surface());
  } else {
    view.render(settings.night);
    pixels = copy_of(view.canvas().surface());
  }
  DrawnPicture picture{.pixels = std::move(pixels),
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
      std::fprintf(stderr, "gauge-bench serve: cannot encode %s: %s\n", gauge_label(gauge).c_str(), e.what());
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
