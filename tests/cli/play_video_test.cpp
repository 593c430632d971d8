// play --video: the example flight played from the shipped Kestrune.dll (under Wine) to WebM and
// MP4, read back with ffprobe and ffmpeg: the frame count and duration of the timeline at the
// rate asked for, the gauge's size (rounded up to even sides), and the colours of its frames;
// the same frames whether one ffmpeg encodes them or several side by side; and an ffmpeg that
// fails.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sched.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "tests/support/bench_program_test.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

// The raw RGB bytes of one decoded frame of a PNG or a video, its top-left `crop` (W:H).
std::string rgb_of_frame(const std::string& ffmpeg, const std::string& file, int frame, const std::string& scratch,
                         const std::string& crop = "406:460") {
  const ProgramResult r = run_program(
      ffmpeg,
      {"-v", "error", "-i", file, "-vf", "select=eq(n\\," + std::to_string(frame) + "),crop=" + crop + ":0:0",
       "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"},
      scratch);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

// The mean of the channels' absolute differences, 0 to 255.
double mean_difference(const std::string& a, const std::string& b) {
  if (a.size() != b.size() || a.empty()) return 255;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int(uint8_t(a[i])) - int(uint8_t(b[i])));
  return sum / static_cast<double>(a.size());
}

class PlayVideo : public BenchProgramTest {
 protected:
  std::string kestrune = std::string(WIN32_BUILD_DIR) + "/modules/Kestrune.dll";
  std::string flight = test_paths::source_dir() + "/examples/flight.csv";
  std::string ffmpeg = program_on_path("ffmpeg"), ffprobe = program_on_path("ffprobe");
};

TEST_F(PlayVideo, TheFlightAsWebmAndMp4HasItsFramesSizeDurationAndColours) {
  ASSERT_FALSE(ffmpeg.empty() || ffprobe.empty()) << "ffmpeg and ffprobe are installed by tools/install-deps";
  // The example flight: 31 rows 5 s apart, the last held 5 s too: 155 s. Low rates keep it quick.
  const struct {
    const char* file;
    int fps;
    const char* codec;
  } cases[] = {{"flight.WEBM", 2, "vp9"}, {"flight.mp4", 1, "h264"}};  // the extension in any case
  for (const auto& c : cases) {
    const ProgramResult r = run({"play", kestrune, "--timeline", flight, "--video", path(c.file), "--fps",
                                 std::to_string(c.fps), "-o", path("frames")});
    ASSERT_EQ(r.exit_code, 0) << c.file << ": " << r.err;
    const ProgramResult probe =
        run_program(ffprobe,
                    {"-v", "error", "-count_frames", "-show_entries",
                     "stream=codec_name,width,height,nb_read_frames:format=duration", "-of", "json", path(c.file)},
                    scratch.string());
    ASSERT_EQ(probe.exit_code, 0) << probe.err;
    const auto info = nlohmann::json::parse(probe.out);
    const auto& stream = info.at("streams").at(0);
    EXPECT_EQ(stream.at("codec_name"), c.codec) << c.file;
    // The gauge is 407 x 461; the codecs take even sides.
    EXPECT_EQ(stream.at("width"), 408) << c.file;
    EXPECT_EQ(stream.at("height"), 462) << c.file;
    EXPECT_EQ(std::stoi(stream.at("nb_read_frames").get<std::string>()), 155 * c.fps) << c.file;
    EXPECT_NEAR(std::stod(info.at("format").at("duration").get<std::string>()), 155.0, 0.6) << c.file;
    // The video frame at 0 s shows row 0, the one at 85 s row 17 (climbing in a bank), and the
    // last the last row, each in its colours (a swap of red and blue would be far off); the
    // codec's loss is a few levels.
    const std::string level = rgb_of_frame(ffmpeg, path("frames/frame_00000.png"), 0, scratch.string());
    const std::string banked = rgb_of_frame(ffmpeg, path("frames/frame_00017.png"), 0, scratch.string());
    const std::string last = rgb_of_frame(ffmpeg, path("frames/frame_00030.png"), 0, scratch.string());
    const std::string at_0 = rgb_of_frame(ffmpeg, path(c.file), 0, scratch.string());
    const std::string at_85 = rgb_of_frame(ffmpeg, path(c.file), 85 * c.fps, scratch.string());
    EXPECT_LT(mean_difference(at_0, level), 3.0) << c.file;
    EXPECT_LT(mean_difference(at_85, banked), 3.0) << c.file;
    EXPECT_LT(mean_difference(rgb_of_frame(ffmpeg, path(c.file), 155 * c.fps - 1, scratch.string()), last), 3.0)
        << c.file;
    // Each is nearer its own row's picture than the other's.
    EXPECT_LT(2 * mean_difference(at_0, level), mean_difference(at_0, banked)) << c.file;
    EXPECT_LT(2 * mean_difference(at_85, banked), mean_difference(at_85, level)) << c.file;
  }
  std::vector<std::string> top;
  for (const auto& e : fs::directory_iterator(scratch)) top.push_back(e.path().filename().string());
  std::sort(top.begin(), top.end());
  EXPECT_EQ(top, (std::vector<std::string>{"flight.WEBM", "flight.mp4", "frames"})) << "temporary files were left";
}

// On one core the video is one ffmpeg's, on several it is cut into segments encoded side by side
// and joined: either way the same frames, in order, in their colours.
TEST_F(PlayVideo, OneEncoderOrSeveralWriteTheSameFrames) {
  ASSERT_FALSE(ffmpeg.empty() || ffprobe.empty()) << "ffmpeg and ffprobe are installed by tools/install-deps";
  // A row every second for a minute, each a different fuel flow, held across the segments' cuts.
  std::string rows = "time,138\n";
  for (int r = 0; r < 60; ++r) rows += std::to_string(r) + "," + std::to_string(r * 170) + "\n";
  write_file("minute.csv", rows);
  const std::string dravel = test_paths::module_path("Dravel");
  const std::string one_cpu = [] {
    cpu_set_t own;
    sched_getaffinity(0, sizeof own, &own);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &own)) return std::to_string(cpu);
    return std::string("0");
  }();
  for (const char* file : {"one.webm", "several.webm", "one.mp4", "several.mp4"}) {
    std::vector<std::string> args{"play",    dravel,     "--timeline", path("minute.csv"),
                                  "--video", path(file), "--fps",      "5"};
    if (file[0] == 'o') {
      args.insert(args.begin(), {"-c", one_cpu, GAUGE_BENCH_PATH});
    } else {
      args.insert(args.begin(), GAUGE_BENCH_PATH);
      args.insert(args.begin(), {"-c", "0-63"});  // every CPU of the mask, at least two where the machine has them
    }
    const ProgramResult r = run_program(program_on_path("taskset"), args, scratch.string());
    ASSERT_EQ(r.exit_code, 0) << file << ": " << r.err;
  }
  const ProgramResult frames = run({"play", dravel, "--timeline", path("minute.csv"), "-o", path("frames")});
  ASSERT_EQ(frames.exit_code, 0) << frames.err;
  for (const char* file : {"one.webm", "several.webm", "one.mp4", "several.mp4"}) {
    const ProgramResult probe = run_program(
        ffprobe,
        {"-v", "error", "-count_frames", "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path(file)},
        scratch.string());
    EXPECT_EQ(probe.out, "300\n") << file << ": 60 rows of a second at 5 frames a second";
    // Each row's last frame (frame 5 r + 4) shows that row, and is nearer it than the next row.
    for (int r : {0, 23, 24, 25, 47, 59}) {
      const std::string row =
          rgb_of_frame(ffmpeg, path("frames/frame_000" + std::string(r < 10 ? "0" : "") + std::to_string(r) + ".png"),
                       0, scratch.string(), "310:302");
      const std::string shown = rgb_of_frame(ffmpeg, path(file), 5 * r + 4, scratch.string(), "310:302");
      EXPECT_LT(mean_difference(shown, row), 3.0) << file << " at row " << r;
      if (r < 59) {
        const std::string next = rgb_of_frame(
            ffmpeg, path("frames/frame_000" + std::string(r + 1 < 10 ? "0" : "") + std::to_string(r + 1) + ".png"), 0,
            scratch.string(), "310:302");
        EXPECT_LT(mean_difference(shown, row), mean_difference(shown, next)) << file << " at row " << r;
      }
    }
  }
}

// An ffmpeg that fails (here a stand-in on PATH) fails the command with its words, and leaves no
// video, segment or temporary behind, whether it dies at once or part way through the frames.
TEST_F(PlayVideo, AnFfmpegThatFailsIsOneLineAndLeavesNothing) {
  const std::string dravel = test_paths::module_path("Dravel");
  std::string rows = "time,138\n";
  for (int r = 0; r < 200; ++r) rows += std::to_string(r / 10.0) + "," + std::to_string(r * 50) + "\n";
  write_file("rows.csv", rows);
  const struct {
    const char* what;
    const char* script;
  } cases[] = {
      {"ends at once", "echo 'ffmpeg: no space left on device' >&2; exit 1"},
      {"reads some frames, then ends", "head -c 3000000 >/dev/null; echo 'ffmpeg: broken' >&2; exit 1"},
  };
  for (const auto& c : cases) {
    fs::remove_all(scratch / "bin");
    fs::create_directory(scratch / "bin");
    write_file("bin/ffmpeg", std::string("#!/bin/sh\n") + c.script + "\n");
    fs::permissions(scratch / "bin/ffmpeg", fs::perms::owner_all);
    const std::vector<std::string> before = listing();
    const ProgramResult r = run_program("/usr/bin/env",
                                        {"PATH=" + path("bin") + ":" + std::getenv("PATH"), GAUGE_BENCH_PATH, "play",
                                         dravel, "--timeline", path("rows.csv"), "--video", path("out.webm")},
                                        scratch.string());
    EXPECT_EQ(r.exit_code, 1) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find("ffmpeg"), std::string::npos) << c.what << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what << ": " << r.err;
    EXPECT_EQ(listing(), before) << c.what << ": something was left behind";
  }
}

TEST_F(PlayVideo, WithoutFfmpegOrWithAnotherNameItIsOneLineBeforeAnyWork) {
  // PATH without ffmpeg: a one-line error that says how to get it, and nothing written.
  const std::vector<std::string> before = listing();
  const ProgramResult r = run_program("/usr/bin/env",
                                      {"PATH=" + scratch.string(), GAUGE_BENCH_PATH, "play", kestrune, "--timeline",
                                       flight, "--video", path("flight.webm")},
                                      scratch.string());
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("ffmpeg"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("install"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(listing(), before);
  expect_one_line_failure({"play", kestrune, "--timeline", flight, "--video", path("flight.avi")},
                          "a video of another kind", ".webm", 2);
  expect_one_line_failure({"play", kestrune, "--timeline", flight, "--fps", "10", "-o", path("frames")},
                          "--fps without --video", "--video", 2);
}

}  // namespace
