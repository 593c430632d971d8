/*
 * Writes progress to stderr from a count that the caller moves forward. Every change of the count
 * or the stage ends in show, which decides whether to write, while finish writes the summary and
 * silences show for good. Two start times are kept: start_ covers the whole work and feeds the
 * quiet time and the summary, while stage_start_ restarts with each stage and feeds the rate.
 * Nothing here locks, so calls must not overlap between threads.
 */
#include "bench/cli/progress_bar.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>

namespace bench::cli {

namespace {

constexpr int bar_width = 30;
constexpr auto redraw_interval = std::chrono::milliseconds(100);

double seconds_since(ProgressBar::Clock::time_point t) {
  return std::chrono::duration<double>(ProgressBar::Clock::now() - t).count();
}

std::string duration_text(double seconds) {
  if (seconds < 60) {
    char text[32];
    std::snprintf(text, sizeof text, seconds < 10 ? "%.1f s" : "%.0f s", seconds);
    return text;
  }
  // Rounded before it is split, so that seconds carry into minutes: 119.6 gives 120 and "2:00",
  // and 3725 gives "1:02:05".
  const auto whole = static_cast<long long>(std::llround(seconds));
  char text[48];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  }
  return text;
}

std::string rate_text(double per_second) {
  char text[32];
  std::snprintf(text, sizeof text, per_second < 10 ? "%.1f" : "%.0f", per_second);
  return text;
}

}  // namespace

ProgressBar::ProgressBar(std::string what, int64_t total, std::string unit)
    : ProgressBar(std::move(what), total, std::move(unit), ::isatty(STDERR_FILENO) == 1, default_quiet_seconds) {}

ProgressBar::ProgressBar(std::string what, int64_t total, std::string unit, bool terminal, double quiet_seconds)
    : what_(std::move(what)),
      unit_(std::move(unit)),
      total_(total > 0 ? total : 1),
      terminal_(terminal),
      quiet_seconds_(quiet_seconds),
      start_(Clock::now()),
      stage_start_(start_) {
  show(true);
}

ProgressBar::~ProgressBar() {
  // Leaves the terminal on a fresh line if the work stopped part way.
  if (terminal_ && line_open_) std::fputc('\n', stderr);
}

void ProgressBar::advance(int64_t by) { set_done(done_ + by); }

void ProgressBar::set_done(int64_t done) {
  // The count stops at the total, and reaching it forces a draw, so that the redraw interval
  // cannot hold back the full bar.
  done_ = done < total_ ? done : total_;
  show(done_ == total_);
}

void ProgressBar::stage(std::string what, int64_t total, std::string unit) {
  // Draws the old stage at its last count, which the redraw interval may have kept off the screen,
  // before its fields are replaced.
  show(true);
  what_ = std::move(what);
  unit_ = std::move(unit);
  total_ = total > 0 ? total : 1;
  done_ = 0;
  tenths_shown_ = 0;
  filled_shown_ = -1;
  stage_start_ = Clock::now();
  if (terminal_ && line_open_) std::fputs("\r\033[K", stderr);  // clears the line the last stage left
  show(true);
}

std::string ProgressBar::counts() const {
  std::string text = std::to_string(done_) + "/" + std::to_string(total_) + " " + unit_;
  if (total_ > 1000) text += " (" + std::to_string(done_ * 100 / total_) + "%)";
  const double elapsed = seconds_since(stage_start_);
  // The rate waits for half a second and one item, which also keeps the divisor of the time left
  // above zero: 50 of 200 in 10 s shows 5.0/s and 30 s left.
  if (elapsed >= 0.5 && done_ > 0) {
    const double rate = done_ / elapsed;
    text += ", " + rate_text(rate) + "/s";
    if (done_ < total_) text += ", " + duration_text((total_ - done_) / rate) + " left";
  }
  return text;
}

void ProgressBar::show(bool force) {
  if (finished_) return;
  const auto now = Clock::now();
  if (terminal_) {
    // Redrawn when the bar grows, and else at most ten times a second, so that fine-grained work
    // costs nothing.
    const int filled = static_cast<int>(done_ * bar_width / total_);
    if (!force && filled == filled_shown_ && now - last_drawn_ < redraw_interval) return;
    last_drawn_ = now;
    filled_shown_ = filled;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.resize(bar_width, '.');
    std::fprintf(stderr, "\r\033[K%s [%s] %s", what_.c_str(), bar.c_str(), counts().c_str());
    std::fflush(stderr);
    line_open_ = true;
    return;
  }
  // Off a terminal: a line at each tenth passed, once the work has taken a few seconds.
  const int tenths = static_cast<int>(done_ * 10 / total_);
  // A jump over several tenths gives one line: 7 of 20 is 70 / 20 = 3, so 30%. Tenths passed in
  // the quiet time are not recorded, so the next call after it can still report the current one.
  if (tenths <= tenths_shown_ || seconds_since(start_) < quiet_seconds_) return;
  tenths_shown_ = tenths;
  std::fprintf(stderr, "%s: %d%%, %s\n", what_.c_str(), tenths * 10, counts().c_str());
  std::fflush(stderr);
  reported_ = true;
}

void ProgressBar::finish(const std::string& made, const std::string& into) {
  if (finished_) return;
  const double elapsed = seconds_since(start_);
  finished_ = true;
  if (!terminal_ && !reported_ && elapsed < quiet_seconds_) return;
  if (terminal_ && line_open_) std::fputs("\r\033[K", stderr);
  line_open_ = false;
  // Keeps the last stage's name up to its first colon, or all of it when it has none.
  std::fprintf(stderr, "%s: %s in %s into %s\n", what_.substr(0, what_.find(':')).c_str(), made.c_str(),
               duration_text(elapsed).c_str(), into.c_str());
  std::fflush(stderr);
}

}  // namespace bench::cli
