#include "progress_bar.h"

#include <unistd.h>

#include <cstdio>

namespace bench::cli {

namespace {
constexpr int bar_width = 40;
}

ProgressBar::ProgressBar(std::string what, int total)
    : what_(std::move(what)), total_(total > 0 ? total : 1), active_(::isatty(STDERR_FILENO) == 1) {
  if (active_) show();
}

ProgressBar::~ProgressBar() {
  // Leaves the terminal on a fresh line if the work stopped part way.
  if (active_ && !finished_) std::fputc('\n', stderr);
}

void ProgressBar::advance() {
  ++done_;
  if (active_) show();
}

void ProgressBar::finish() {
  if (active_ && !finished_) std::fputc('\n', stderr);
  finished_ = true;
}

void ProgressBar::show() const {
  const int filled = done_ * bar_width / total_;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.resize(bar_width, '.');
  std::fprintf(stderr, "\r%s [%s] %d/%d", what_.c_str(), bar.c_str(), done_, total_);
  std::fflush(stderr);
}

}  // namespace bench::cli
