#include "bench/cli/progress_bar.h"

#include <unistd.h>

#include <cstdio>

namespace bench::cli {

namespace {
constexpr int bar_width = 40;
}

ProgressBar::ProgressBar(std::string what, int64_t total)
    : what_(std::move(what)), total_(total > 0 ? total : 1), active_(::isatty(STDERR_FILENO) == 1) {
  if (active_) show();
}

ProgressBar::~ProgressBar() {
  // Leaves the terminal on a fresh line if the work stopped part way.
  if (active_ && !finished_) std::fputc('\n', stderr);
}

void ProgressBar::advance(int64_t by) { set_done(done_ + by); }

void ProgressBar::set_done(int64_t done) {
  done_ = done < total_ ? done : total_;
  if (active_) show();
}

void ProgressBar::stage(std::string what, int64_t total) {
  what_ = std::move(what);
  total_ = total > 0 ? total : 1;
  done_ = 0;
  shown_filled_ = -1;
  if (active_) {
    std::fputs("\r\033[K", stderr);  // clears the line the last stage left
    show();
  }
}

void ProgressBar::finish() {
  if (active_ && !finished_) std::fputc('\n', stderr);
  finished_ = true;
}

void ProgressBar::show() {
  const int filled = static_cast<int>(done_ * bar_width / total_);
  // Redrawn only when it changes visibly, so that fine-grained stages cost nothing.
  if (filled == shown_filled_ && (total_ > 1000 || done_ == shown_done_)) return;
  shown_filled_ = filled;
  shown_done_ = done_;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.resize(bar_width, '.');
  if (total_ > 1000) {
    std::fprintf(stderr, "\r%s [%s] %3d%%", what_.c_str(), bar.c_str(), static_cast<int>(done_ * 100 / total_));
  } else {
    std::fprintf(stderr, "\r%s [%s] %lld/%lld", what_.c_str(), bar.c_str(), static_cast<long long>(done_),
                 static_cast<long long>(total_));
  }
  std::fflush(stderr);
}

}  // namespace bench::cli
