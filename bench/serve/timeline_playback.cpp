#include "bench/serve/timeline_playback.h"

#include <algorithm>
#include <cmath>

namespace bench::serve {

namespace {

// The longest wait the playback schedules: far beyond any flight, and far inside the clock's
// range, so that no gap between rows (1e10 s is a valid one) overflows the conversion.
constexpr double longest_wait_seconds = 1e7;

TimelinePlayback::Clock::duration clock_duration(double seconds) {
  const double clamped = std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, longest_wait_seconds);
  return std::chrono::duration_cast<TimelinePlayback::Clock::duration>(std::chrono::duration<double>(clamped));
}

}  // namespace

TimelinePlayback::TimelinePlayback(std::vector<double> times) : times_(std::move(times)) {
  if (times_.empty()) times_.push_back(0.0);
}

double TimelinePlayback::offset_at(Clock::time_point t) const {
  return anchor_offset_ + speed_ * std::chrono::duration<double>(t - anchor_clock_).count();
}

TimelinePlayback::Clock::time_point TimelinePlayback::clock_at(double at) const {
  return anchor_clock_ + clock_duration((at - anchor_offset_) / speed_);
}

void TimelinePlayback::anchor(double at, Clock::time_point now) {
  anchor_clock_ = now;
  anchor_offset_ = at;
}

void TimelinePlayback::play(Clock::time_point now) {
  // The next row at once, so that play shows a change however long the row's gap.
  row_ = row_ + 1 < times_.size() ? row_ + 1 : 0;
  anchor(offset(row_), now);
  playing_ = true;
}

void TimelinePlayback::seek(size_t row, Clock::time_point now) {
  row_ = std::min(row, times_.size() - 1);
  anchor(offset(row_), now);
}

void TimelinePlayback::step(int64_t rows) {
  const int64_t last = static_cast<int64_t>(times_.size()) - 1;
  playing_ = false;
  row_ = static_cast<size_t>(std::clamp(static_cast<int64_t>(row_) + rows, int64_t{0}, last));
}

void TimelinePlayback::set_speed(double speed, Clock::time_point now) {
  anchor(offset_at(now), now);
  speed_ = std::clamp(speed, slowest_speed, fastest_speed);
}

TimelinePlayback::Advance TimelinePlayback::advance(Clock::time_point now) {
  Advance a;
  if (!playing_) return a;
  const double elapsed = offset_at(now);
  size_t due = row_;
  while (due + 1 < times_.size() && offset(due + 1) <= elapsed) ++due;
  a.moved = due != row_;
  row_ = due;
  if (row_ + 1 < times_.size()) {
    a.next = clock_at(offset(row_ + 1));
    return a;
  }
  if (!looping_) {
    playing_ = false;
    a.ended = true;
    return a;
  }
  const double gap = times_.size() > 1 ? std::max(offset(row_) - offset(row_ - 1), 1.0 / 30) : 1.0 / 30;
  const auto restart = clock_at(offset(row_) + gap);
  if (now < restart) {
    a.next = restart;
    return a;
  }
  row_ = 0;
  a.moved = true;
  anchor(0.0, now);
  a.next = times_.size() > 1 ? clock_at(offset(1)) : clock_at(gap);
  return a;
}

}  // namespace bench::serve
