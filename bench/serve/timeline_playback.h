#pragma once
// Where a timeline's playback stands in the live view: the row shown, whether it plays, its speed
// and looping, and when the next row is due. Only arithmetic on the clock given: the live panel
// applies the rows and does the waiting.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace bench::serve {

inline constexpr double slowest_speed = 0.25, fastest_speed = 8.0;

class TimelinePlayback {
 public:
  using Clock = std::chrono::steady_clock;

  // `times`: each row's time in seconds, at least one row, never decreasing.
  explicit TimelinePlayback(std::vector<double> times);

  size_t row() const { return row_; }
  size_t rows() const { return times_.size(); }
  double time() const { return times_[row_]; }
  double duration() const { return times_.back() - times_.front(); }
  bool playing() const { return playing_; }
  bool looping() const { return looping_; }
  double speed() const { return speed_; }

  // Plays from the next row, shown at once (the first row again after the last); the following
  // rows come at their times over the speed.
  void play(Clock::time_point now);
  void pause() { playing_ = false; }
  // Shows `row` (which must be a row of the timeline), playing on from it if it plays.
  void seek(size_t row, Clock::time_point now);
  // Moves by `rows`, held within the timeline, and pauses.
  void step(int64_t rows);
  // From where playing stands now, at the new pace (slowest_speed to fastest_speed).
  void set_speed(double speed, Clock::time_point now);
  void set_looping(bool looping) { looping_ = looping; }

  struct Advance {
    bool moved = false;                     // the row changed
    bool ended = false;                     // playing stopped at the last row
    std::optional<Clock::time_point> next;  // when the next row (or the loop's restart) is due, while playing
  };
  // Moves to the row due at `now`. Playing ends as the last row comes, unless it loops: then the
  // last row stays for the gap before it (a 30th of a second for a timeline of one row), and the
  // first row comes again.
  Advance advance(Clock::time_point now);

 private:
  double offset(size_t row) const { return times_[row] - times_[0]; }
  // The timeline's seconds from its first row at a clock time, and back.
  double offset_at(Clock::time_point t) const;
  Clock::time_point clock_at(double offset) const;
  void anchor(double offset, Clock::time_point now);

  std::vector<double> times_;
  size_t row_ = 0;
  bool playing_ = false;
  bool looping_ = false;
  double speed_ = 1.0;
  // Playing runs from this clock time, at which the timeline stood this many seconds past its first row.
  Clock::time_point anchor_clock_;
  double anchor_offset_ = 0.0;
};

}  // namespace bench::serve
