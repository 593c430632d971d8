#pragma once
// A video of a command's frames, written by the ffmpeg program from raw frames on its standard
// input: WebM (VP9) or MP4 (H.264), by the name's extension, at a constant frame rate. Frames are
// streamed as they come, so memory stays flat however long the video. Both codecs take whole
// 2x2 blocks: a picture with an odd side gets one more column or row of black.
//
// One VP9 encoder keeps about one core busy on a gauge's picture (it splits a frame into tiles of
// at least 256 pixels' width, and finds no other work for a second thread there), an H.264 one
// about two, so a video of more than a few seconds is encoded on every core the process may use: cut into
// segments of a few seconds, each beginning with a key frame, the segments dealt out in turn to
// several ffmpeg processes, and the segments joined in order at the end without encoding again.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/cli/video_frame.h"
#include "bench/draw/png_output.h"
#include "bench/sys/staging_folder.h"

namespace bench {
class ChildProcess;
}

namespace bench::cli {

enum class VideoContainer { webm, mp4 };

// The container a video's name asks for; UsageError naming `option` for any other name.
VideoContainer video_container(const std::string& option, const std::string& path);
// The ffmpeg program on PATH; BenchError saying how to install it if there is none.
std::string ffmpeg_program();
// ffmpeg's encoding settings for the container: fast enough to keep up with the bench, and sharp
// on drawn gauges (the codec and its options, without the output's format).
const std::vector<std::string>& video_codec_arguments(VideoContainer container);

class VideoOutput {
 public:
  // Starts the encoders of a video of `frames` frames in all, of pictures `width` x `height`,
  // written to `file` (a temporary file that the command commits later), its segments staged in
  // `staging_parent`; `cores` is how many the encoding may keep busy.
  VideoOutput(const std::string& file, const std::string& staging_parent, VideoContainer container, int width,
              int height, int fps, uint64_t frames, unsigned cores);
  ~VideoOutput();
  VideoOutput(const VideoOutput&) = delete;
  VideoOutput& operator=(const VideoOutput&) = delete;

  // Sends the next picture (as video_frame made it), shown for `repeats` frames; waits while the
  // encoders have enough in hand. BenchError with ffmpeg's message if an encoder has failed.
  void add(std::vector<uint8_t> frame, size_t repeats = 1);
  // Ends the input and waits for the encoders, then joins their segments into the file;
  // BenchError with ffmpeg's message if it fails, or if fewer frames came than announced.
  void finish();

  // How the video is cut: the encoders and the frames of each segment (the last may be shorter).
  unsigned encoders() const { return static_cast<unsigned>(encoders_.size()); }
  uint64_t segment_frames() const { return segment_frames_; }

 private:
  struct Piece {
    std::shared_ptr<const std::vector<uint8_t>> frame;
    size_t repeats;
  };
  struct Encoder {
    std::unique_ptr<ChildProcess> ffmpeg;
    std::deque<Piece> queue;  // what its thread has yet to send
    bool ended = false;       // no more pieces come
    bool failed = false;      // it stopped reading
    std::thread thread;
  };
  void start_encoders(unsigned count, uint64_t segments, unsigned cores, int even_width, int even_height);
  void feed(Encoder& encoder);
  void join_segments();
  void stop();
  [[noreturn]] void fail(const std::string& how);

  std::string file_, staging_parent_;
  VideoContainer container_;
  int fps_;
  uint64_t frames_, segment_frames_, added_ = 0;
  size_t frame_bytes_;
  size_t queue_limit_;   // pieces an encoder may have waiting
  StagingFolder parts_;  // the segments, when there are several encoders
  std::vector<std::unique_ptr<Encoder>> encoders_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string error_;  // the first encoder's failure, said once
  bool finished_ = false;
};

}  // namespace bench::cli
