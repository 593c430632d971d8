#include "bench/cli/video_output.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/sys/bench_error.h"
#include "bench/sys/child_process.h"
#include "bench/sys/file_system.h"
#include "bench/sys/printable_text.h"
#include "bench/view/command_values.h"

namespace bench::cli {

namespace {

// The encoding settings: fast enough to keep up with the bench, and sharp on drawn gauges.
const std::vector<std::string> webm_codec{"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8",  "-row-mt",
                                          "1",    "-crf",       "28",        "-b:v",     "0",         "-f", "webm"};
const std::vector<std::string> mp4_codec{"-c:v", "libx264",   "-preset",    "veryfast", "-crf",
                                         "18",   "-movflags", "+faststart", "-f",       "mp4"};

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

VideoOutput::VideoOutput(const std::string& file, VideoContainer container, int width, int height, int fps)
    : width_(width), height_(height) {
  ChildProgram program;
  program.program = ffmpeg_program();
  // Cairo's pixels are native-endian 0xAARRGGBB words: B, G, R, A in memory on this machine.
  const char* pixel_format = std::endian::native == std::endian::little ? "bgra" : "argb";
  program.args = {"-hide_banner",
                  "-loglevel",
                  "error",
                  "-f",
                  "rawvideo",
                  "-pix_fmt",
                  pixel_format,
                  "-video_size",
                  std::to_string(width) + "x" + std::to_string(height),
                  "-framerate",
                  std::to_string(fps),
                  "-i",
                  "pipe:0",
                  "-an",
                  "-vf",
                  "pad=ceil(iw/2)*2:ceil(ih/2)*2",
                  "-pix_fmt",
                  "yuv420p"};
  const auto& codec = container == VideoContainer::webm ? webm_codec : mp4_codec;
  program.args.insert(program.args.end(), codec.begin(), codec.end());
  program.args.insert(program.args.end(), {"-y", file});
  program.environment = current_environment();
  // In a process group of its own, which a stop signal kills, and killed by the system should the
  // bench end otherwise (SIGKILL): no ffmpeg outlives the bench.
  program.die_with_parent = true;
  ffmpeg_ = std::make_unique<ChildProcess>(program);
}

VideoOutput::~VideoOutput() = default;  // kills ffmpeg's group if it was not finished

void VideoOutput::fail(const std::string& how) {
  const std::string end = ffmpeg_->finish(ChildProcess::Clock::now() + std::chrono::seconds(2));
  const std::string said = ffmpeg_->error_tail();
  finished_ = true;
  throw BenchError("ffmpeg " + how + " (" + end + ")" + (said.empty() ? "" : ": " + printable_text(said)));
}

void VideoOutput::add(const PixelRows& pixels, size_t repeats) {
  if (finished_) throw BenchError("video: a frame after the end");
  if (pixels.width != width_ || pixels.height != height_) throw BenchError("video: the frames differ in size");
  const size_t row = static_cast<size_t>(width_) * 4;
  for (size_t r = 0; r < repeats; ++r) {
    if (static_cast<size_t>(pixels.stride) == row) {
      if (!ffmpeg_->send(pixels.data, row * static_cast<size_t>(height_))) fail("stopped reading the frames");
      continue;
    }
    for (int y = 0; y < height_; ++y)
      if (!ffmpeg_->send(pixels.data + static_cast<size_t>(y) * pixels.stride, row)) fail("stopped reading the frames");
  }
}

void VideoOutput::finish() {
  if (finished_) return;
  // The end of its input tells ffmpeg to write the rest and the file's index.
  const std::string end = ffmpeg_->finish(ChildProcess::Clock::now() + std::chrono::minutes(10));
  finished_ = true;
  if (end != "exit status 0") {
    const std::string said = ffmpeg_->error_tail();
    throw BenchError("ffmpeg could not write the video (" + end + ")" +
                     (said.empty() ? "" : ": " + printable_text(said)));
  }
}

}  // namespace bench::cli
