// The crew that renders a panel's gauges and starts their hosts side by side: as many jobs at
// once as the process has cores (a barrier that every job must reach before any may leave), each
// job once, and a job's exception rethrown once the others are done.
#include "bench/view/work_crew.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "bench/sys/usable_cores.h"

namespace {

TEST(WorkCrew, RunsAsManyJobsAtOnceAsThereAreCores) {
  const size_t at_once = std::min<size_t>(4, bench::usable_cores());
  std::mutex mutex;
  std::condition_variable arrived;
  size_t waiting = 0;
  bool all_met = true;
  for (int batch = 0; batch < 3; ++batch) {
    waiting = 0;
    bench::cli::run_side_by_side(at_once, [&](size_t) {
      std::unique_lock<std::mutex> lock(mutex);
      ++waiting;
      arrived.notify_all();
      // Jobs run one after another would wait here for ever: the bound only ends a failing test.
      const auto bound = all_met ? std::chrono::seconds(30) : std::chrono::seconds(0);
      if (!arrived.wait_for(lock, bound, [&] { return waiting == at_once; })) all_met = false;
    });
  }
  EXPECT_TRUE(all_met) << "fewer than " << at_once << " jobs ran at once";
}

TEST(WorkCrew, RunsEveryJobOnceAndRethrowsAFailureAfterTheRest) {
  std::vector<std::atomic<int>> runs(1000);
  bench::cli::run_side_by_side(runs.size(), [&](size_t i) { ++runs[i]; });
  EXPECT_TRUE(std::all_of(runs.begin(), runs.end(), [](const std::atomic<int>& r) { return r == 1; }));

  std::atomic<int> finished{0};
  EXPECT_THROW(bench::cli::run_side_by_side(50,
                                            [&](size_t i) {
                                              if (i == 7) throw std::runtime_error("the host did not start");
                                              ++finished;
                                            }),
               std::runtime_error);
  EXPECT_EQ(finished, 49) << "the other jobs still ran to their end";
  bench::cli::run_side_by_side(3, [&](size_t) { ++finished; });
  EXPECT_EQ(finished, 52) << "the crew works on after a failure";
}

}  // namespace
