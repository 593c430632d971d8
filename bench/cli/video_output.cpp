#include "bench/cli/video_output.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/sys/bench_error.h"
#include "bench/sys/child_process.h"
#include "bench/sys/file_descriptor.h"
#include "bench/sys/file_system.h"
#include "bench/sys/printable_text.h"
#include "bench/sys/write_all.h"
#include "bench/view/command_values.h"

namespace bench::cli {

namespace {

// Segments of up to 120 frames, VP9's own distance between key frames in these settings, so that
// cutting adds no key frame; shorter where the frames are large, so that the frames the encoders
// hold stay within 64 MB; never shorter than 30 frames.
constexpr uint64_t max_segment = 120, min_segment = 30;
constexpr uint64_t queue_memory = uint64_t{64} << 20;
// The most segments one encoder writes, so that the list of its cuts stays a short argument.
constexpr uint64_t max_segments_each = 2000;

// The container of a video's segments: H.264's in MPEG-TS, whose segments join end to end (an
// MP4 segment starts two frames late, as its B-frames are reordered, and joined they would run
// long), VP9's in WebM.
std::string part_format(VideoContainer container) { return container == VideoContainer::webm ? "webm" : "mpegts"; }

// Encoder `e`'s segment file named by `number` (a printf pattern for ffmpeg, or the number).
std::string part_name(unsigned e, const std::string& number, VideoContainer container) {
  return "e" + std::to_string(e) + "_" + number + (container == VideoContainer::webm ? ".webm" : ".ts");
}

// Whether `text` ends in `end` (lower case), in any case: "V.WEBM" is a WebM video.
bool ends_with(const std::string& text, const std::string& end) {
  if (text.size() < end.size()) return false;
  return std::equal(end.rbegin(), end.rend(), text.rbegin(),
                    [](char lower, char given) { return std::tolower(static_cast<unsigned char>(given)) == lower; });
}

}  // namespace

VideoContainer video_container(const std::string& option, const std::string& path) {
  if (ends_with(path, ".webm")) return VideoContainer::webm;
  if (ends_with(path, ".mp4")) return VideoContainer::mp4;
  throw UsageError(option + " " + printable_text(path) + ": a video's name ends in .webm (VP9) or .mp4 (H.264)");
}

std::string ffmpeg_program() {
  if (std::string ffmpeg = find_on_path("ffmpeg"); !ffmpeg.empty()) return ffmpeg;
  throw BenchError(
      "--video needs the ffmpeg program, which is not on PATH: install it (Debian: apt-get install ffmpeg; "
      "tools/install-deps installs it)");
}

const std::vector<std::string>& video_codec_arguments(VideoContainer container) {
  static const std::vector<std::string> webm{"-c:v",    "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8",
                                             "-row-mt", "1",          "-crf",      "28",       "-b:v",      "0"};
  static const std::vector<std::string> mp4{"-c:v", "libx264", "-preset", "veryfast", "-crf", "18"};
  return container == VideoContainer::webm ? webm : mp4;
}

VideoOutput::VideoOutput(const std::string& file, const std::string& staging_parent, VideoContainer container,
                         int width, int height, int fps, uint64_t frames, unsigned cores)
    : file_(file), staging_parent_(staging_parent), container_(container), fps_(fps), frames_(frames) {
  const int even_width = (width + 1) / 2 * 2, even_height = (height + 1) / 2 * 2;
  frame_bytes_ = static_cast<size_t>(even_width) * even_height * 3 / 2;
  cores = std::max(cores, 1u);
  // As many encoders as cores, each with a segment in hand, within the memory kept for them.
  unsigned count = cores;
  segment_frames_ = std::clamp<uint64_t>(queue_memory / (count * frame_bytes_), min_segment, max_segment);
  if (count * segment_frames_ * frame_bytes_ > queue_memory)
    count = static_cast<unsigned>(std::max<uint64_t>(1, queue_memory / (segment_frames_ * frame_bytes_)));
  const uint64_t segments = (frames + segment_frames_ - 1) / segment_frames_;
  count = static_cast<unsigned>(std::min<uint64_t>(count, segments));
  // A video too long for the segments' lists (hours of it) is encoded by one ffmpeg.
  if (segments > uint64_t{count} * max_segments_each) count = 1;
  if (count <= 1) segment_frames_ = std::max<uint64_t>(frames, 1);
  queue_limit_ = count > 1 ? segment_frames_ : 4;

  try {
    start_encoders(count, segments, cores, even_width, even_height);
  } catch (...) {
    stop();
    throw;
  }
}

void VideoOutput::start_encoders(unsigned count, uint64_t segments, unsigned cores, int even_width, int even_height) {
  const std::string extension = container_ == VideoContainer::webm ? "webm" : "mp4";
  if (count > 1) {
    parts_ = StagingFolder(staging_parent_, "segments");
    if (!parts_)
      throw BenchError("video: cannot make a folder for its segments in " + staging_parent_ + ": " +
                       std::strerror(errno));
  }
  const unsigned codec_threads = std::max(1u, cores / std::max(count, 1u));
  for (unsigned e = 0; e < std::max(count, 1u); ++e) {
    ChildProgram program;
    program.program = ffmpeg_program();
    program.args = {"-hide_banner",
                    "-loglevel",
                    "error",
                    "-f",
                    "rawvideo",
                    "-pix_fmt",
                    "yuv420p",
                    "-video_size",
                    std::to_string(even_width) + "x" + std::to_string(even_height),
                    "-framerate",
                    std::to_string(fps_),
                    "-i",
                    "pipe:0",
                    "-an",
                    "-threads",
                    std::to_string(codec_threads)};
    const auto& codec = video_codec_arguments(container_);
    program.args.insert(program.args.end(), codec.begin(), codec.end());
    if (count > 1) {
      // Its segments, each from a key frame, each into a file of its own: eE_000000.webm and on.
      const uint64_t own = (segments - e + count - 1) / count;
      std::string cuts;
      for (uint64_t k = 1; k < own; ++k) cuts += (cuts.empty() ? "" : ",") + std::to_string(k * segment_frames_);
      program.args.insert(program.args.end(),
                          {"-force_key_frames", "expr:eq(mod(n," + std::to_string(segment_frames_) + "),0)", "-f",
                           "segment", "-segment_format", part_format(container_), "-reset_timestamps", "1"});
      if (!cuts.empty())
        program.args.insert(program.args.end(), {"-segment_frames", cuts});
      else
        program.args.insert(program.args.end(), {"-segment_time", "1000000000"});
      program.args.insert(program.args.end(), {"-y", parts_.path() + "/" + part_name(e, "%06d", container_)});
    } else {
      if (container_ == VideoContainer::mp4) program.args.insert(program.args.end(), {"-movflags", "+faststart"});
      program.args.insert(program.args.end(), {"-f", extension, "-y", file_});
    }
    program.environment = current_environment();
    // In a process group of its own, which a stop signal kills, and killed by the system should
    // the bench end otherwise (SIGKILL): no ffmpeg outlives the bench.
    program.die_with_parent = true;
    auto encoder = std::make_unique<Encoder>();
    encoder->ffmpeg = std::make_unique<ChildProcess>(program);
    encoders_.push_back(std::move(encoder));
  }
  for (auto& encoder : encoders_) encoder->thread = std::thread([this, e = encoder.get()] { feed(*e); });
}

VideoOutput::~VideoOutput() { stop(); }

// Ends every encoder still running (its group killed) and removes the segments.
void VideoOutput::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& encoder : encoders_) {
      encoder->ended = true;
      encoder->queue.clear();
    }
  }
  changed_.notify_all();
  if (!finished_)
    for (auto& encoder : encoders_) encoder->ffmpeg->signal(SIGKILL);  // a thread blocked in a write returns
  for (auto& encoder : encoders_)
    if (encoder->thread.joinable()) encoder->thread.join();
  encoders_.clear();  // kills and reaps what is left
  parts_.remove();
}

// Sends an encoder its pieces as they come, until there are no more or it stops reading.
void VideoOutput::feed(Encoder& encoder) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return encoder.ended || !encoder.queue.empty(); });
    if (encoder.queue.empty()) return;
    // Taken off the queue before it is sent: a failure elsewhere may empty the queue meanwhile.
    Piece piece = std::move(encoder.queue.front());
    encoder.queue.pop_front();
    changed_.notify_all();
    lock.unlock();
    bool sent = true;
    for (size_t r = 0; r < piece.repeats && sent; ++r)
      sent = encoder.ffmpeg->send(piece.frame->data(), piece.frame->size());
    lock.lock();
    if (!sent) {
      if (error_.empty()) error_ = "stopped reading the frames";
      encoder.failed = true;
      encoder.queue.clear();
      return;
    }
  }
}

void VideoOutput::fail(const std::string& how) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& encoder : encoders_) {
      encoder->ended = true;
      encoder->queue.clear();
    }
  }
  changed_.notify_all();
  // The others are ended; the one that stopped reading says why.
  Encoder* failed = nullptr;
  for (auto& encoder : encoders_)
    if (encoder->failed && !failed)
      failed = encoder.get();
    else
      encoder->ffmpeg->signal(SIGKILL);
  for (auto& encoder : encoders_)
    if (encoder->thread.joinable()) encoder->thread.join();
  if (!failed) failed = encoders_.front().get();
  const std::string end = failed->ffmpeg->finish(ChildProcess::Clock::now() + std::chrono::seconds(2));
  const std::string said = failed->ffmpeg->error_tail();
  finished_ = true;
  stop();
  throw BenchError("ffmpeg " + how + " (" + end + ")" + (said.empty() ? "" : ": " + printable_text(said)));
}

void VideoOutput::add(std::vector<uint8_t> frame, size_t repeats) {
  if (finished_) throw BenchError("video: a frame after the end");
  if (frame.size() != frame_bytes_) throw BenchError("video: the frames differ in size");
  if (added_ + repeats > frames_)
    throw BenchError("video: more frames than the " + std::to_string(frames_) + " announced");
  const auto shared = std::make_shared<const std::vector<uint8_t>>(std::move(frame));
  // The frames fall into one segment or more: each part goes to its segment's encoder.
  while (repeats > 0) {
    const uint64_t segment = added_ / segment_frames_;
    const size_t here = static_cast<size_t>(std::min<uint64_t>(repeats, (segment + 1) * segment_frames_ - added_));
    Encoder& encoder = *encoders_[segment % encoders_.size()];
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return !error_.empty() || encoder.queue.size() < queue_limit_; });
    if (!error_.empty()) {
      lock.unlock();
      fail(error_);
    }
    encoder.queue.push_back({shared, here});
    lock.unlock();
    changed_.notify_all();
    added_ += here;
    repeats -= here;
  }
}

void VideoOutput::finish() {
  if (finished_) return;
  if (added_ != frames_)
    throw BenchError("video: " + std::to_string(added_) + " frames of the " + std::to_string(frames_) + " announced");
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& encoder : encoders_) encoder->ended = true;
  }
  changed_.notify_all();
  for (auto& encoder : encoders_) encoder->thread.join();
  if (!error_.empty()) fail(error_);
  // The end of its input tells each ffmpeg to write the rest and its file's index.
  for (auto& encoder : encoders_) {
    const std::string end = encoder->ffmpeg->finish(ChildProcess::Clock::now() + std::chrono::minutes(10));
    if (end != "exit status 0") {
      const std::string said = encoder->ffmpeg->error_tail();
      finished_ = true;
      stop();
      throw BenchError("ffmpeg could not write the video (" + end + ")" +
                       (said.empty() ? "" : ": " + printable_text(said)));
    }
  }
  finished_ = true;
  if (encoders_.size() > 1) join_segments();
  stop();
}

// The segments joined in order into the file as they are, without encoding them again.
void VideoOutput::join_segments() {
  const std::string extension = container_ == VideoContainer::webm ? "webm" : "mp4";
  const uint64_t segments = (frames_ + segment_frames_ - 1) / segment_frames_;
  std::string list;
  for (uint64_t s = 0; s < segments; ++s) {
    char number[32];
    std::snprintf(number, sizeof number, "%06llu", static_cast<unsigned long long>(s / encoders_.size()));
    list += "file '" + part_name(static_cast<unsigned>(s % encoders_.size()), number, container_) + "'\n";
  }
  const std::string list_path = parts_.path() + "/segments.txt";
  {
    const FileDescriptor fd(::open(list_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd || !write_all(fd.get(), list.data(), list.size()))
      throw BenchError("video: cannot write the list of its segments: " + std::string(std::strerror(errno)));
  }
  ChildProgram program;
  program.program = ffmpeg_program();
  program.args = {"-hide_banner", "-loglevel", "error", "-f", "concat", "-i", list_path, "-c", "copy"};
  if (container_ == VideoContainer::mp4) program.args.insert(program.args.end(), {"-movflags", "+faststart"});
  program.args.insert(program.args.end(), {"-f", extension, "-y", file_});
  program.environment = current_environment();
  program.die_with_parent = true;
  ChildProcess join(program);
  const std::string end = join.finish(ChildProcess::Clock::now() + std::chrono::minutes(10));
  if (end != "exit status 0") {
    const std::string said = join.error_tail();
    throw BenchError("ffmpeg could not join the video's segments (" + end + ")" +
                     (said.empty() ? "" : ": " + printable_text(said)));
  }
}

}  // namespace bench::cli
