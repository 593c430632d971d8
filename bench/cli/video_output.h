#pragma once
// A video of a command's frames, written by the ffmpeg program from raw pixels on its standard
// input: WebM (VP9) or MP4 (H.264), by the name's extension, at a constant frame rate. Frames are
// streamed as they come, so memory stays flat however long the video. Both codecs take whole
// 2x2 blocks: a picture with an odd side gets one more column or row of black.
#include <memory>
#include <string>

#include "bench/draw/png_output.h"

namespace bench {
class ChildProcess;
}

namespace bench::cli {

enum class VideoContainer { webm, mp4 };

// The container a video's name asks for; UsageError naming `option` for any other name.
VideoContainer video_container(const std::string& option, const std::string& path);
// The ffmpeg program on PATH; BenchError saying how to install it if there is none.
std::string ffmpeg_program();

class VideoOutput {
 public:
  // Starts ffmpeg writing `file` (a temporary file that the command commits later).
  VideoOutput(const std::string& file, VideoContainer container, int width, int height, int fps);
  ~VideoOutput();
  VideoOutput(const VideoOutput&) = delete;
  VideoOutput& operator=(const VideoOutput&) = delete;

  // Sends one frame of the size given at the start, `repeats` times.
  void add(const PixelRows& pixels, size_t repeats = 1);
  // Ends the input and waits for ffmpeg to write the file; BenchError with its message if it fails.
  void finish();

 private:
  [[noreturn]] void fail(const std::string& how);
  int width_, height_;
  std::unique_ptr<ChildProcess> ffmpeg_;
  bool finished_ = false;
};

}  // namespace bench::cli
