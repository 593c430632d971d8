// The frame pipeline of play and sweep: one encoder per core the process may use (its affinity
// mask, not the machine's count), frames reaching the in-order stage in the order they were
// drawn however the workers finish, at the level asked for, a frame held up on its worker not
// holding up the drawing of the next ones, and a stage's error rethrown.
#include "bench/cli/frame_pipeline.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "bench/file/picture.h"

namespace {

TEST(FramePipeline, EncoderThreadsFollowTheCoresTheProcessMayUse) {
  unsigned narrowed = 0;
  std::thread([&] {
    cpu_set_t own, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof own, &own), 0);
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &own)) {
        CPU_SET(cpu, &one);
        break;
      }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    narrowed = bench::cli::encoder_threads(0);
  }).join();
  EXPECT_EQ(narrowed, 1u) << "under a mask of one CPU (taskset -c N)";
  EXPECT_EQ(bench::cli::encoder_threads(3), 3u) << "--threads is taken as given";
  EXPECT_EQ(bench::cli::encoder_threads(64), 16u);
}

// Frames of one shade each, `shade` a frame's index, so that the order shows in the pixels.
std::vector<uint32_t> frame_of(uint32_t shade) {
  return std::vector<uint32_t>(40 * 30, 0xFF000000u | shade * 0x010101u);
}

TEST(FramePipeline, FramesReachTheInOrderStageInTheirOrderAtTheLevelAskedFor) {
  for (int level : {0, 9}) {
    std::vector<size_t> order;
    std::vector<size_t> sizes;
    {
      bench::cli::FramePipeline pipeline(
          6, {.encode_png = true, .png_level = level, .each = {}, .in_order = [&](const bench::cli::FrameJob& job) {
                order.push_back(job.index);
                sizes.push_back(job.png.size());
                EXPECT_EQ(bench::decode_png(job.png).pixels.front().r, job.index)
                    << "frame " << job.index << " holds another's pixels";
              }});
      for (uint32_t i = 0; i < 100; ++i) {
        const std::vector<uint32_t> pixels = frame_of(i);
        pipeline.submit({reinterpret_cast<const uint8_t*>(pixels.data()), 40, 30, 160});
      }
      pipeline.finish();
    }
    ASSERT_EQ(order.size(), 100u);
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i);
    // 40 x 30 RGB pixels stored as they are take 3,630 bytes; deflated, a plain frame takes far fewer.
    if (level == 0) {
      EXPECT_GT(sizes.front(), 3630u);
    } else {
      EXPECT_LT(sizes.front(), 200u);
    }
  }
}

// A worker that the system pauses on one frame (here: its write waits) must not stop the drawing:
// the frames after it are submitted, encoded and written meanwhile, and reach the in-order stage
// once it is done.
TEST(FramePipeline, AFrameHeldUpOnItsWorkerDoesNotHoldUpTheNextOnes) {
  constexpr size_t threads = 2, frames = 40;  // far more than the pixels the pipeline holds at once
  std::mutex mutex;
  std::condition_variable changed;
  size_t written = 0;
  bool all_submitted = false, first_released_by_the_others = false;
  std::vector<size_t> order;
  {
    bench::cli::FramePipeline pipeline(
        threads, {.encode_png = true,
                  .png_level = 2,
                  .each =
                      [&](bench::cli::FrameJob& job) {
                        std::unique_lock<std::mutex> lock(mutex);
                        if (job.index == 0)
                          first_released_by_the_others = changed.wait_for(
                              lock, std::chrono::seconds(60), [&] { return all_submitted && written == frames - 1; });
                        ++written;
                        changed.notify_all();
                      },
                  .in_order = [&](const bench::cli::FrameJob& job) { order.push_back(job.index); }});
    for (uint32_t i = 0; i < frames; ++i) {
      const std::vector<uint32_t> pixels = frame_of(i);
      pipeline.submit({reinterpret_cast<const uint8_t*>(pixels.data()), 40, 30, 160});
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      all_submitted = true;
    }
    changed.notify_all();
    pipeline.finish();
  }
  EXPECT_TRUE(first_released_by_the_others)
      << "the frames after the first were not all submitted and written while it was held up";
  ASSERT_EQ(order.size(), frames);
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i);
}

TEST(FramePipeline, AStagesErrorIsRethrownAndTheRestDropped) {
  bench::cli::FramePipeline pipeline(3,
                                     {.encode_png = false, .png_level = 2, .each = {}, .in_order = [](const auto& job) {
                                        if (job.index == 5) throw std::runtime_error("the disk is full");
                                      }});
  const std::vector<uint32_t> pixels = frame_of(1);
  EXPECT_THROW(
      {
        for (int i = 0; i < 1000; ++i) pipeline.submit({reinterpret_cast<const uint8_t*>(pixels.data()), 40, 30, 160});
        pipeline.finish();
      },
      std::runtime_error);
}

}  // namespace
