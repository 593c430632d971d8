#pragma once
// Frames drawn one after another by the command and then encoded and written on worker threads,
// while the command steps the gauge and draws the next ones: a drawn frame's pixels are copied
// into a job, a worker encodes the job (frames are independent once drawn) and hands it on, and
// the jobs reach the in-order stage (an animation, a video, the progress) one by one in the order
// they were drawn. At most a few frames' pixels per worker are in flight; a job gives its pixels
// back once encoded, so that the encoded frames that wait for an earlier one (whose worker the
// system has paused) hold only their PNG or video frame, and the drawing goes on meanwhile. That
// wait is bounded too, in frames and bytes, so memory stays flat however many frames there are.
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/draw/png_output.h"

namespace bench::cli {

// A drawn frame as the pipeline holds it: its own copy of the pixels and, when asked for, the
// PNG they encode to.
struct FrameJob {
  size_t index = 0;
  int width = 0, height = 0;
  // Premultiplied 0xAARRGGBB words, row after row; given back once the job has been encoded and
  // passed the `each` stage, so empty in the in-order stage.
  std::vector<uint32_t> pixels;
  std::vector<uint8_t> png;
  std::vector<uint8_t> video;  // the frame as a video's encoders take it, when one is made
  PixelRows rows() const { return {reinterpret_cast<const uint8_t*>(pixels.data()), width, height, width * 4}; }
  int stride() const { return width * 4; }
};

// The number of worker threads for `requested` (0: one per core the process may use).
unsigned encoder_threads(unsigned requested);

class FramePipeline {
 public:
  struct Stages {
    bool encode_png = true;
    int png_level = png_default_level;
    // On a worker thread, for each frame in any order, once encoded (frames written as files, a
    // video's frame made); it may add to the job what the in-order stage takes.
    std::function<void(FrameJob&)> each;
    // For each frame in drawing order, one at a time; it may take what it needs out of the job.
    std::function<void(FrameJob&)> in_order;
  };
  FramePipeline(unsigned threads, Stages stages);
  // Stops the workers; jobs not yet done are dropped.
  ~FramePipeline();
  FramePipeline(const FramePipeline&) = delete;
  FramePipeline& operator=(const FramePipeline&) = delete;

  // The next frame's job, its pixels (`width` x `height`, of no particular colour) for the caller
  // to draw into and hand back with submit(FrameJob), which every job taken must be; waits while
  // too many are in flight. Rethrows the first error a stage threw.
  FrameJob next_job(int width, int height);
  void submit(FrameJob job);
  // The same for pixels drawn elsewhere: a copy of them is the next frame's job.
  void submit(const PixelRows& pixels);
  // Waits until every frame has passed every stage; rethrows the first error a stage threw.
  void finish();

 private:
  void work();
  void run_in_order(std::unique_lock<std::mutex>& lock);
  void rethrow_error();
  void stop();

  // Whether another frame may be submitted now.
  bool has_room() const;

  Stages stages_;
  size_t pixel_capacity_;  // the most frames whose pixels are held at once
  size_t order_capacity_;  // the most frames submitted and not yet past the in-order stage
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<FrameJob> queue_;                      // submitted, not yet taken by a worker (oldest first)
  std::map<size_t, FrameJob> done_;                  // encoded, waiting for the frames before them
  std::vector<FrameJob> spare_;                      // finished jobs whose buffers the next ones reuse
  std::vector<std::vector<uint32_t>> spare_pixels_;  // pixel buffers given back by encoded jobs
  size_t pixels_held_ = 0;                           // jobs submitted whose pixels are not yet given back
  size_t done_bytes_ = 0;                            // what the jobs in done_ hold
  size_t submitted_ = 0;
  size_t next_in_order_ = 0;
  bool in_order_running_ = false;
  bool stopping_ = false;
  std::exception_ptr error_;
  std::vector<std::thread> workers_;
};

}  // namespace bench::cli
