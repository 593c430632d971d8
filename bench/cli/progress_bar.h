#pragma once
// A progress bar on stderr for long work, shown only when stderr is a terminal. Work in stages
// (drawing the frames, then encoding the pictures) shows each stage in turn on the same line.
#include <cstdint>
#include <string>

namespace bench::cli {

class ProgressBar {
 public:
  ProgressBar(std::string what, int64_t total);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void advance(int64_t by = 1);
  // Sets how much of the current stage is done.
  void set_done(int64_t done);
  // Ends the current stage and starts the next on the same line, counting from 0 to `total`.
  void stage(std::string what, int64_t total);
  void finish();

 private:
  void show();
  std::string what_;
  int64_t total_;
  int64_t done_ = 0;
  int shown_filled_ = -1;
  int64_t shown_done_ = -1;
  bool active_;
  bool finished_ = false;
};

}  // namespace bench::cli
