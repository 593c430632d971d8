#include "bench/cli/frame_pipeline.h"

#include <algorithm>
#include <cstring>

#include "bench/sys/usable_cores.h"

namespace bench::cli {

namespace {
// Enough frames' pixels in flight that no worker waits for the drawing thread, few enough to
// keep memory to a few megabytes.
constexpr size_t jobs_per_worker = 3;
// How far the frames encoded may run ahead of one that is late: a worker the system pauses for a
// few time slices on a busy machine must not stop the others and the drawing.
constexpr size_t order_slack_per_worker = 32;
constexpr size_t max_done_bytes = size_t{64} << 20;
constexpr unsigned max_threads = 16;
}  // namespace

// One encoder per core the process may use: the encoding is nearly all the work, and the drawing
// thread and the gauge host need a small part of one core (play of the flight display on four
// cores: 22 % faster than with three encoders).
unsigned encoder_threads(unsigned requested) {
  if (requested > 0) return std::min(requested, max_threads);
  return std::clamp(usable_cores(), 1u, max_threads);
}

FramePipeline::FramePipeline(unsigned threads, Stages stages)
    : stages_(std::move(stages)),
      pixel_capacity_(jobs_per_worker * std::max(threads, 1u)),
      order_capacity_(order_slack_per_worker * std::max(threads, 1u)) {
  for (unsigned i = 0; i < std::max(threads, 1u); ++i) workers_.emplace_back([this] { work(); });
}

FramePipeline::~FramePipeline() { stop(); }

void FramePipeline::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : workers_)
    if (t.joinable()) t.join();
  workers_.clear();
}

void FramePipeline::rethrow_error() {
  if (error_) std::rethrow_exception(error_);
}

// The frames that wait for an earlier one may hold up to max_done_bytes, except that as many as
// there are pixel buffers may always wait, however large.
bool FramePipeline::has_room() const {
  const size_t in_flight = submitted_ - next_in_order_;
  if (pixels_held_ >= pixel_capacity_ || in_flight >= order_capacity_) return false;
  return in_flight < pixel_capacity_ || done_bytes_ < max_done_bytes;
}

FrameJob FramePipeline::next_job(int width, int height) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return error_ || has_room(); });
  rethrow_error();
  FrameJob job;
  if (!spare_.empty()) {
    job = std::move(spare_.back());
    spare_.pop_back();
  }
  if (!spare_pixels_.empty()) {
    job.pixels = std::move(spare_pixels_.back());
    spare_pixels_.pop_back();
  }
  ++pixels_held_;
  job.index = submitted_++;
  lock.unlock();
  job.width = width;
  job.height = height;
  job.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  job.png.clear();
  return job;
}

void FramePipeline::submit(FrameJob job) {
  std::unique_lock<std::mutex> lock(mutex_);
  queue_.push_back(std::move(job));
  lock.unlock();
  changed_.notify_all();
}

void FramePipeline::submit(const PixelRows& pixels) {
  FrameJob job = next_job(pixels.width, pixels.height);
  for (int y = 0; y < pixels.height; ++y)
    std::memcpy(job.pixels.data() + static_cast<size_t>(y) * pixels.width,
                pixels.data + static_cast<size_t>(y) * pixels.stride, static_cast<size_t>(pixels.width) * 4);
  submit(std::move(job));
}

void FramePipeline::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || error_ || !queue_.empty(); });
    if (stopping_ || error_) return;
    FrameJob job = std::move(queue_.front());
    queue_.erase(queue_.begin());
    lock.unlock();
    try {
      if (stages_.encode_png) job.png = encode_png(job.rows(), stages_.png_level);
      if (stages_.each) stages_.each(job);
    } catch (...) {
      lock.lock();
      if (!error_) error_ = std::current_exception();
      changed_.notify_all();
      return;
    }
    lock.lock();
    spare_pixels_.push_back(std::move(job.pixels));
    job.pixels.clear();
    --pixels_held_;
    done_bytes_ += job.png.size() + job.video.size();
    done_.emplace(job.index, std::move(job));
    changed_.notify_all();
    run_in_order(lock);
  }
}

// Passes the frames that are next in order to the in-order stage, one thread at a time: a
// thread that finds another at it leaves its frame for that one to take.
void FramePipeline::run_in_order(std::unique_lock<std::mutex>& lock) {
  if (in_order_running_) return;
  in_order_running_ = true;
  for (auto next = done_.find(next_in_order_); next != done_.end() && !error_; next = done_.find(next_in_order_)) {
    FrameJob job = std::move(next->second);
    done_.erase(next);
    done_bytes_ -= job.png.size() + job.video.size();
    lock.unlock();
    try {
      if (stages_.in_order) stages_.in_order(job);
    } catch (...) {
      lock.lock();
      if (!error_) error_ = std::current_exception();
      break;
    }
    lock.lock();
    ++next_in_order_;
    spare_.push_back(std::move(job));
    changed_.notify_all();
  }
  in_order_running_ = false;
  changed_.notify_all();
}

void FramePipeline::finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return error_ || next_in_order_ == submitted_; });
  rethrow_error();
  lock.unlock();
  stop();
}

}  // namespace bench::cli
