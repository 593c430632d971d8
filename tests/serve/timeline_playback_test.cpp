// The live view's playback of a timeline as arithmetic on a clock: which row is due when, what
// play, seek, step and speed do, and the last row's stay before the loop starts over.
#include "bench/serve/timeline_playback.h"

#include <gtest/gtest.h>

namespace {

using bench::serve::TimelinePlayback;
using std::chrono::milliseconds;

const TimelinePlayback::Clock::time_point t0{};

TEST(TimelinePlayback, RowsComeAtTheirTimesOverTheSpeed) {
  TimelinePlayback p({10.0, 11.0, 13.0});
  p.play(t0);
  EXPECT_EQ(p.row(), 1u) << "play shows the next row at once";
  const struct {
    int at_ms;
    size_t row;
    bool playing;
  } steps[] = {{999, 1, true}, {1999, 1, true}, {2000, 2, false}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.at_ms);
    const auto a = p.advance(t0 + milliseconds(s.at_ms));
    EXPECT_EQ(p.row(), s.row);
    EXPECT_EQ(p.playing(), s.playing);
    EXPECT_EQ(a.ended, !s.playing);
  }
  // From the last row, play starts at the first; at twice the speed the second row is due at 0.5 s.
  p.play(t0);
  EXPECT_EQ(p.row(), 0u);
  p.set_speed(2.0, t0);
  const auto a = p.advance(t0 + milliseconds(499));
  EXPECT_EQ(p.row(), 0u);
  ASSERT_TRUE(a.next);
  EXPECT_EQ(std::chrono::duration_cast<milliseconds>(*a.next - t0).count(), 500);
  p.advance(t0 + milliseconds(500));
  EXPECT_EQ(p.row(), 1u);
}

TEST(TimelinePlayback, ALoopStaysOnTheLastRowForItsGapThenStartsOver) {
  TimelinePlayback p({0.0, 2.0});
  p.set_looping(true);
  p.seek(1, t0);
  p.play(t0);  // from the last row: the first
  p.advance(t0 + milliseconds(2000));
  EXPECT_EQ(p.row(), 1u);
  const auto stay = p.advance(t0 + milliseconds(3999));
  EXPECT_EQ(p.row(), 1u);
  EXPECT_FALSE(stay.moved);
  const auto again = p.advance(t0 + milliseconds(4000));
  EXPECT_TRUE(again.moved);
  EXPECT_EQ(p.row(), 0u);
  EXPECT_TRUE(p.playing());
}

TEST(TimelinePlayback, StepsPauseAndStayWithinTheTimelineAndHugeGapsDoNotOverflow) {
  TimelinePlayback p({0.0, 1e10, 2e10});
  p.play(t0);
  p.step(-5);
  EXPECT_EQ(p.row(), 0u);
  EXPECT_FALSE(p.playing());
  p.step(7);
  EXPECT_EQ(p.row(), 2u);
  p.seek(0, t0);
  p.play(t0);
  const auto a = p.advance(t0);
  ASSERT_TRUE(a.next);
  EXPECT_GT(*a.next, t0) << "a gap of 1e10 s is waited for, not wrapped round";
}

}  // namespace
