/*
 * Spreads a batch of numbered jobs over a lasting set of threads plus the calling one. run()
 * publishes the batch under mutex_ and wakes the threads, and then caller and threads alike draw
 * indexes in take_jobs until none is left. The caller sleeps on done_ until the last running job
 * has ended. Jobs run with mutex_ released, while batch_ stays held for the whole batch, so a job
 * must not start a batch of several jobs itself.
 */
#include "bench/view/work_crew.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/sys/usable_cores.h"

namespace bench::cli {

namespace {

class WorkCrew {
 public:
  explicit WorkCrew(unsigned threads) {
    for (unsigned t = 0; t < threads; ++t) threads_.emplace_back([this] { serve(); });
  }
  ~WorkCrew() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  void run(size_t count, const std::function<void(size_t)>& job) {
    std::lock_guard<std::mutex> one_batch(batch_);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job_ = &job;
      count_ = count;
      next_ = 0;
      running_ = 0;
      error_ = nullptr;
      // Threads compare this number with the last one they saw, so a thread still busy when the
      // notification came finds the new batch before it sleeps.
      ++batch_number_;
    }
    changed_.notify_all();
    take_jobs();
    std::unique_lock<std::mutex> lock(mutex_);
    // All indexes being taken is not enough: other threads may still be inside `job`, which
    // belongs to the caller and must outlive them.
    done_.wait(lock, [&] { return next_ >= count_ && running_ == 0; });
    // A thread that wakes late finds null here and goes back to waiting.
    job_ = nullptr;
    if (error_) std::rethrow_exception(error_);
  }

 private:
  // Takes jobs of the batch until none is left.
  void take_jobs() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (job_ && next_ < count_) {
      const size_t i = next_++;
      ++running_;
      const std::function<void(size_t)>& job = *job_;
      lock.unlock();
      std::exception_ptr error;
      try {
        job(i);
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      // A failure does not stop the batch; the remaining jobs still run, and the first error is
      // kept for run() to rethrow.
      if (error && !error_) error_ = error;
      if (--running_ == 0 && next_ >= count_) done_.notify_all();
    }
  }

  void serve() {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stopping_ || batch_number_ != seen; });
      if (stopping_) return;
      seen = batch_number_;
      lock.unlock();
      take_jobs();
      lock.lock();
    }
  }

  std::mutex batch_;  // one batch at a time
  std::mutex mutex_;
  std::condition_variable changed_, done_;
  const std::function<void(size_t)>* job_ = nullptr;
  size_t count_ = 0, next_ = 0, running_ = 0;
  uint64_t batch_number_ = 0;
  std::exception_ptr error_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

void run_side_by_side(size_t count, const std::function<void(size_t)>& job) {
  // A single job runs on the caller without creating the crew or waiting for another batch.
  if (count <= 1) {
    for (size_t i = 0; i < count; ++i) job(i);
    return;
  }
  // The calling thread works too: one crew thread fewer than the cores.
  static WorkCrew crew(std::max(1u, usable_cores()) - 1);
  crew.run(count, job);
}

}  // namespace bench::cli
