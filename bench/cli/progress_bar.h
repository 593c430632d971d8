#pragma once
// Progress of long work on stderr. On a terminal: a bar redrawn in place with the count done of
// the total, the rate and the time left, and one summary line at the end (what was made, in how
// long, and where it went). Elsewhere (a log, a pipe): nothing for work that ends within a few
// seconds; past that, one line at each tenth of the way and the summary at the end. Work in
// stages (drawing the frames, then encoding the sheet) shows each stage in turn.
#include <chrono>
#include <cstdint>
#include <string>

namespace bench::cli {

class ProgressBar {
 public:
  using Clock = std::chrono::steady_clock;
  // `unit` names what is counted ("frames").
  ProgressBar(std::string what, int64_t total, std::string unit = "frames");
  // As above, with stderr taken as a terminal if `terminal` says so, and reporting off a
  // terminal after `quiet_seconds`.
  ProgressBar(std::string what, int64_t total, std::string unit, bool terminal, double quiet_seconds);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void advance(int64_t by = 1);
  // Sets how much of the current stage is done.
  void set_done(int64_t done);
  // Ends the current stage and starts the next on the same line, counting from 0 to `total`.
  void stage(std::string what, int64_t total, std::string unit);
  // Ends the work with its summary line: `made` (such as "600 frames") and where it went.
  void finish(const std::string& made, const std::string& into);

  // The seconds after which work off a terminal starts to report.
  static constexpr double default_quiet_seconds = 3.0;

 private:
  void show(bool force);
  std::string counts() const;
  std::string what_, unit_;
  int64_t total_;
  int64_t done_ = 0;
  bool terminal_;
  double quiet_seconds_;
  bool finished_ = false;
  bool line_open_ = false;
  bool reported_ = false;  // off a terminal: whether any line was written
  int tenths_shown_ = 0;
  int filled_shown_ = -1;  // on a terminal: the bar's length last drawn
  Clock::time_point start_, stage_start_, last_drawn_{};
};

}  // namespace bench::cli
