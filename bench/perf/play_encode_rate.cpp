// How close `gauge-bench play` comes to its floor, the encoding of its frames: play of an N-row
// timeline into a folder of frames, timed whole (the gauge host's start, its steps, the drawing,
// the encoding, the writes and the commit), beside the time that encoding those very frames
// takes alone, at the same level, on as many threads as this process has cores. The frames are
// read back from play's folder and decoded before the clock starts, a batch at a time, so the
// floor is the encoder's own work on the real pictures. With --levels the floor and the files'
// sizes are given for each level too, which is how the default level was chosen; with
// --against another build's play is timed in alternation with this one's, on the same cores.
//
// Run: taskset -c 0-3 build/native/bin/play-encode-perf [--module FILE | --panel PANEL.cfg
//      [--gauges DIR]] [--rows N] [--rounds N] [--png-level N] [--levels L,L,...]
//      [--against OTHER/gauge-bench]

#include <cairo.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench/cli/video_output.h"
#include "bench/draw/png_output.h"
#include "bench/perf/perf_arguments.h"
#include "bench/perf/round_figures.h"
#include "bench/sys/bench_error.h"
#include "bench/sys/child_process.h"
#include "bench/sys/file_system.h"
#include "bench/sys/usable_cores.h"
#include "bench/view/work_crew.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* usage_text =
    "usage: play-encode-perf [--module FILE | --panel PANEL.cfg [--gauges DIR]] [--rows N] [--rounds N]\n"
    "                        [--png-level N] [--levels L,L,...] [--video webm|mp4] [--against OTHER/gauge-bench]\n"
    "Times gauge-bench play (beside this program) of an N-row timeline (default 6000) into a folder of\n"
    "frames, and the encoding of the frames it wrote, alone, at the same level (--png-level, default\n"
    "play's) on as many threads as this process has cores; prints both, their ratio and the frames'\n"
    "sizes, over N rounds (default 3, the median). The module is the shipped Kestrune.dll of this\n"
    "build (run under Wine) unless --module names another (Dravel, Ombrisk or Kestrune, .dll, .gau\n"
    "or .so); --panel plays a panel's window instead, its modules from --gauges DIR (default the\n"
    "shipped ones). --levels also gives the encoding's time and the sizes at each level listed.\n"
    "--against times another build's play in alternation with this one's (without --png-level if\n"
    "that build has none). --video webm|mp4 times play --video instead, beside one ffmpeg encoding\n"
    "the same frames from a raw file with the settings the bench gives it. Run it under taskset to\n"
    "keep the figures to some cores.\n";

// The timeline's columns and one row of values for each gauge, as bench/perf/command-scaling
// plays them: every token the gauge reads moves from row to row.
struct Sweep {
  const char* header;
  std::string (*row)(int i, int n);
};

std::string format(const char* pattern, double a, double b = 0, double c = 0, double d = 0, double e = 0,
                   double f = 0) {
  char text[256];
  std::snprintf(text, sizeof text, pattern, a, b, c, d, e, f);
  return text;
}

Sweep sweep_for(const std::string& module, bool panel) {
  if (panel)
    return {"time,138,144,78,80,83,61,73,itt2_on", [](int i, int n) {
              const double t = double(i) / n;
              return format("%.4f,%.1f,%.1f,%.2f,%.2f,", i / 30.0, 12000 * t, 17000 * t - 500, 80 * t - 40,
                            120 * t - 60) +
                     format("%.2f,%.0f,%.0f,%.0f", 360 * t, 14000 * t - 2000, 140000 * t - 20000, t < 0.5 ? 1 : 0);
            }};
  std::string name = fs::path(module).stem().string();
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  if (name == "dravel")
    return {"time,138", [](int i, int n) { return format("%.4f,%.1f", i / 30.0, 12000.0 * i / std::max(n - 1, 1)); }};
  if (name == "ombrisk")
    return {"time,144,itt2_on", [](int i, int n) {
              return format("%.4f,%.1f,%.0f", i / 30.0, 17500.0 * i / std::max(n - 1, 1) - 500, (i / 50) % 2);
            }};
  if (name == "kestrune")
    return {"time,83,78,80,61,73", [](int i, int) {
              return format("%.4f,%.0f,%.0f,%.0f,%.0f,%.0f", i / 30.0, (i * 3) % 360, i % 80 - 40, i % 120 - 60,
                            i * 7.0, i * -3.0);
            }};
  throw bench::BenchError("--module " + module + ": the benchmark plays Dravel, Ombrisk or Kestrune");
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Whether a gauge-bench's play takes --png-level (a build before it does not).
bool takes_png_level(const std::string& bench) {
  bench::ChildProcess child(
      bench::ChildProgram{.program = bench, .args = {"help", "play"}, .environment = bench::current_environment()});
  std::string text;
  child.read_rest(text, Clock::now() + std::chrono::seconds(30));
  child.finish(Clock::now() + std::chrono::seconds(5));
  return text.find("--png-level") != std::string::npos;
}

// The processor time of this process's children that have ended (and theirs), in seconds.
double children_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// The processor time of the last time_play: the command, its hosts and its encoders, which a
// machine busy with other work sways far less than the wall-clock time.
double last_play_cpu = 0;

// Seconds that a gauge-bench takes for `args`; throws with its last words if it fails.
double time_play(const std::string& bench, const std::vector<std::string>& args) {
  const double cpu_before = children_cpu_seconds();
  const auto start = Clock::now();
  bench::ChildProcess child(bench::ChildProgram{
      .program = bench, .args = args, .environment = bench::current_environment(), .input_fd = 0, .own_group = false});
  std::string output;
  child.read_rest(output, Clock::now() + std::chrono::minutes(30));
  const std::string how = child.finish(Clock::now() + std::chrono::minutes(30));
  const double seconds = seconds_since(start);
  last_play_cpu = children_cpu_seconds() - cpu_before;
  if (child.exit_code() != 0) throw bench::BenchError(bench + " play ended with " + how + ": " + child.error_tail());
  return seconds;
}

// A decoded frame: its pixels as play drew them, premultiplied ARGB words.
struct Frame {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  bench::PixelRows rows() const { return {reinterpret_cast<const uint8_t*>(pixels.data()), width, height, width * 4}; }
};

Frame decoded(const fs::path& png) {
  cairo_surface_t* surface = cairo_image_surface_create_from_png(png.c_str());
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    throw bench::BenchError("cannot read the frame " + png.string());
  }
  Frame f{cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface), {}};
  const bool opaque = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24;
  const int stride = cairo_image_surface_get_stride(surface);
  const uint8_t* data = cairo_image_surface_get_data(surface);
  f.pixels.resize(static_cast<size_t>(f.width) * f.height);
  for (int y = 0; y < f.height; ++y)
    std::memcpy(&f.pixels[static_cast<size_t>(y) * f.width], data + y * stride, f.width * 4u);
  // Cairo leaves the top byte of an opaque picture's words undefined; the bench draws it as 0xFF.
  if (opaque)
    for (uint32_t& w : f.pixels) w |= 0xFF000000u;
  cairo_surface_destroy(surface);
  return f;
}

struct Floor {
  double seconds = 0;      // wall-clock time
  double cpu_seconds = 0;  // the encoding threads' own processor time, which others' load sways less
  uint64_t bytes = 0;
};

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// The encoding of every frame in `frames` alone at each level, on the bench's crew of one thread
// per core (threads that live as long as the process, so that each keeps its compressors and
// buffers as a worker of play does): the frames decoded a batch at a time (about 256 MB of
// pixels) outside the clock.
std::vector<Floor> encoding_floor(const std::vector<fs::path>& frames, const std::vector<int>& levels) {
  std::vector<Floor> floors(levels.size());
  size_t batches = 0;
  for (size_t first = 0; first < frames.size();) {
    std::vector<Frame> batch;
    const Frame probe = decoded(frames[first]);
    const size_t frame_bytes = probe.pixels.size() * 4;
    const size_t count = std::min(frames.size() - first, std::max<size_t>(1, (size_t{256} << 20) / frame_bytes));
    batch.resize(count);
    bench::cli::run_side_by_side(count, [&](size_t i) { batch[i] = decoded(frames[first + i]); });
    // Each batch takes the levels in another order, so that none is always first after the decoding.
    for (size_t k = 0; k < levels.size(); ++k) {
      const size_t l = (k + batches) % levels.size();
      std::vector<size_t> sizes(count);
      std::vector<double> cpu(count);
      const auto start = Clock::now();
      bench::cli::run_side_by_side(count, [&](size_t i) {
        const double before = thread_cpu_seconds();
        sizes[i] = bench::encode_png(batch[i].rows(), levels[l]).size();
        cpu[i] = thread_cpu_seconds() - before;
      });
      floors[l].seconds += seconds_since(start);
      for (double c : cpu) floors[l].cpu_seconds += c;
      for (size_t s : sizes) floors[l].bytes += s;
    }
    first += count;
    ++batches;
  }
  return floors;
}

// Seconds that ffmpeg takes for `args`; throws with its last words if it fails.
double time_ffmpeg(const std::vector<std::string>& args) {
  const std::string ffmpeg = bench::find_on_path("ffmpeg");
  if (ffmpeg.empty()) throw bench::BenchError("--video needs ffmpeg on PATH");
  const auto start = Clock::now();
  bench::ChildProcess child(bench::ChildProgram{
      .program = ffmpeg, .args = args, .environment = bench::current_environment(), .input_fd = 0, .own_group = false});
  std::string output;
  child.read_rest(output, Clock::now() + std::chrono::minutes(30));
  const std::string how = child.finish(Clock::now() + std::chrono::minutes(30));
  const double seconds = seconds_since(start);
  if (child.exit_code() != 0) throw bench::BenchError("ffmpeg ended with " + how + ": " + child.error_tail());
  return seconds;
}

// play --video beside ffmpeg's own time for the same frames: the frames play draws, decoded into
// a raw file once, then encoded by one ffmpeg with the settings the bench gives it, in
// alternation with play itself (and another build's, with --against).
void measure_video(const std::string& format, const std::function<std::vector<std::string>(const fs::path&)>& play_to,
                   const std::function<std::vector<std::string>(const fs::path&)>& play_video, int rows, int rounds,
                   const std::string& bench_program, const std::string& against, const fs::path& scratch) {
  time_play(bench_program, play_to(scratch / "frames"));
  const Frame first = decoded(scratch / "frames" / "frame_00000.png");
  const int width = (first.width + 1) / 2 * 2, height = (first.height + 1) / 2 * 2;
  const std::string digits = "%0" + std::to_string(std::max<size_t>(5, std::to_string(rows - 1).size())) + "d";
  time_ffmpeg({"-hide_banner", "-loglevel", "error", "-framerate", "30", "-i",
               (scratch / "frames" / ("frame_" + digits + ".png")).string(), "-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2",
               "-pix_fmt", "yuv420p", "-f", "rawvideo", "-y", (scratch / "frames.yuv").string()});
  fs::remove_all(scratch / "frames");
  const bench::cli::VideoContainer container =
      format == "webm" ? bench::cli::VideoContainer::webm : bench::cli::VideoContainer::mp4;
  std::vector<std::string> codec = bench::cli::video_codec_arguments(container);
  if (format == "mp4") codec.insert(codec.end(), {"-movflags", "+faststart"});
  codec.insert(codec.end(), {"-f", format});
  std::vector<std::string> alone{"-hide_banner",
                                 "-loglevel",
                                 "error",
                                 "-f",
                                 "rawvideo",
                                 "-pix_fmt",
                                 "yuv420p",
                                 "-video_size",
                                 std::to_string(width) + "x" + std::to_string(height),
                                 "-framerate",
                                 "30",
                                 "-i",
                                 (scratch / "frames.yuv").string(),
                                 "-an"};
  alone.insert(alone.end(), codec.begin(), codec.end());
  alone.insert(alone.end(), {"-y", (scratch / ("alone." + format)).string()});
  std::vector<double> played, by_ffmpeg, played_other;
  for (int r = 0; r < rounds; ++r) {
    by_ffmpeg.push_back(time_ffmpeg(alone));
    played.push_back(time_play(bench_program, play_video(scratch / ("played." + format))));
    if (!against.empty()) played_other.push_back(time_play(against, play_video(scratch / ("other." + format))));
  }
  const double play_s = bench::perf::median(played), ffmpeg_s = bench::perf::median(by_ffmpeg);
  std::printf("  play --video:          %7.3f s  (%6.0f rows/s), %.1f MB\n", play_s, rows / play_s,
              fs::file_size(scratch / ("played." + format)) / 1e6);
  std::printf("  ffmpeg alone:          %7.3f s  (%6.0f frames/s from raw frames), %.1f MB\n", ffmpeg_s,
              rows / ffmpeg_s, fs::file_size(scratch / ("alone." + format)) / 1e6);
  std::printf("  play / ffmpeg alone:   %7.3f\n", play_s / ffmpeg_s);
  if (!against.empty()) {
    const double other_s = bench::perf::median(played_other);
    std::printf("  play --video of %s: %7.3f s  (%6.0f rows/s), %.1f MB; this build plays %.2fx its rows a second\n",
                against.c_str(), other_s, rows / other_s, fs::file_size(scratch / ("other." + format)) / 1e6,
                other_s / play_s);
  }
}

std::vector<int> levels_of(const std::string& text) {
  std::vector<int> levels;
  size_t at = 0;
  while (at <= text.size()) {
    const size_t end = std::min(text.find(',', at), text.size());
    levels.push_back(static_cast<int>(
        bench::cli::parse_whole(text.substr(at, end - at), "--levels", bench::png_level_min, bench::png_level_max)));
    at = end + 1;
  }
  return levels;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string here = bench::program_dir();
  std::string module = here + "/../../win32/modules/Kestrune.dll";
  std::string panel, gauges = here + "/../../win32/modules";
  std::string against;
  int rows = 6000, rounds = 3;
  std::optional<int> level;
  std::vector<int> more_levels;
  std::string video;
  const auto take = [&](const std::string& arg, auto& value) {
    if (arg == "--module")
      module = value();
    else if (arg == "--panel")
      panel = value();
    else if (arg == "--gauges")
      gauges = value();
    else if (arg == "--rows")
      rows = static_cast<int>(bench::cli::parse_whole(value(), "--rows", 1, 1000000));
    else if (arg == "--rounds")
      rounds = static_cast<int>(bench::cli::parse_whole(value(), "--rounds", 1, 1000));
    else if (arg == "--png-level")
      level =
          static_cast<int>(bench::cli::parse_whole(value(), "--png-level", bench::png_level_min, bench::png_level_max));
    else if (arg == "--levels")
      more_levels = levels_of(value());
    else if (arg == "--against")
      against = value();
    else if (arg == "--video") {
      video = value();
      if (video != "webm" && video != "mp4") throw bench::cli::UsageError("--video takes webm or mp4");
    } else
      return false;
    return true;
  };
  if (const int status = bench::perf::read_arguments(argc, argv, "play-encode-perf", usage_text, take); status >= 0)
    return status;

  char pattern[] = "/tmp/play-encode-perf-XXXXXX";
  if (!::mkdtemp(pattern)) {
    std::perror("play-encode-perf: a scratch folder");
    return 1;
  }
  const fs::path scratch = pattern;
  try {
    const Sweep sweep = sweep_for(module, !panel.empty());
    {
      std::ofstream timeline(scratch / "timeline.csv");
      timeline << sweep.header << "\n";
      for (int i = 0; i < rows; ++i) timeline << sweep.row(i, rows) << "\n";
    }
    const std::string bench_program = here + "/gauge-bench";
    const auto play_args = [&](bool with_level, const fs::path& out) {
      std::vector<std::string> args{"play"};
      if (panel.empty()) {
        args.push_back(module);
      } else {
        args.insert(args.end(), {"--panel", panel, "--gauges", gauges});
      }
      args.insert(args.end(), {"--timeline", (scratch / "timeline.csv").string(), "-o", out.string()});
      if (with_level && level) args.insert(args.end(), {"--png-level", std::to_string(*level)});
      return args;
    };
    const unsigned cores = bench::usable_cores();
    if (!video.empty()) {
      std::printf("play of %d rows of %s into a video (.%s, 30 frames a second), on %u cores\n", rows,
                  panel.empty() ? module.c_str() : ("the panel " + panel).c_str(), video.c_str(), cores);
      const auto play_video = [&](const fs::path& out) {
        std::vector<std::string> args = play_args(false, scratch / "unused");
        args.resize(args.size() - 2);  // no -o
        args.insert(args.end(), {"--video", out.string()});
        return args;
      };
      measure_video(
          video, [&](const fs::path& out) { return play_args(false, out); }, play_video, rows, rounds, bench_program,
          against, scratch);
      fs::remove_all(scratch);
      return 0;
    }
    const bool other_takes_level = !against.empty() && takes_png_level(against);
    std::printf("play of %d rows of %s into frames, on %u cores (%s)\n", rows,
                panel.empty() ? module.c_str() : ("the panel " + panel).c_str(), cores,
                level ? ("--png-level " + std::to_string(*level)).c_str() : "play's default level");

    std::vector<double> played, played_other, played_cpu, other_cpu;
    for (int r = 0; r < rounds; ++r) {
      fs::remove_all(scratch / "frames");
      played.push_back(time_play(bench_program, play_args(true, scratch / "frames")));
      played_cpu.push_back(last_play_cpu);
      if (!against.empty()) {
        fs::remove_all(scratch / "other");
        played_other.push_back(time_play(against, play_args(other_takes_level, scratch / "other")));
        other_cpu.push_back(last_play_cpu);
      }
    }
    std::vector<fs::path> frames;
    uint64_t written = 0;
    for (const auto& entry : fs::directory_iterator(scratch / "frames")) {
      frames.push_back(entry.path());
      written += entry.file_size();
    }
    std::sort(frames.begin(), frames.end());
    if (frames.size() != static_cast<size_t>(rows))
      throw bench::BenchError("play wrote " + std::to_string(frames.size()) + " frames of " + std::to_string(rows));
    const int played_level = level.value_or(bench::png_default_level);
    std::vector<int> levels{played_level};
    for (int l : more_levels)
      if (std::find(levels.begin(), levels.end(), l) == levels.end()) levels.push_back(l);
    const std::vector<Floor> floors = encoding_floor(frames, levels);

    const double play_s = bench::perf::median(played);
    std::printf("  play:                  %7.3f s  (%6.0f frames/s; rounds %s)\n", play_s, rows / play_s,
                [&] {
                  std::string all;
                  for (double s : played) all += (all.empty() ? "" : ", ") + format("%.3f", s);
                  return all;
                }()
                    .c_str());
    if (!against.empty()) {
      const double other_s = bench::perf::median(played_other);
      std::printf("  play of %s: %7.3f s  (%6.0f frames/s), %.2fx this build's time\n", against.c_str(), other_s,
                  rows / other_s, other_s / play_s);
    }
    std::printf("  encoding alone:        %7.3f s  (%6.0f frames/s at level %d on %u threads, %.3f CPU ms a frame)\n",
                floors[0].seconds, rows / floors[0].seconds, played_level, cores, floors[0].cpu_seconds * 1e3 / rows);
    std::printf("  play / encoding alone: %7.3f\n", play_s / floors[0].seconds);
    std::printf(
        "  processor time:        play %.3f s (%.3f ms a frame)%s, encoding alone %.3f s; play / encoding %.3f\n",
        bench::perf::median(played_cpu), bench::perf::median(played_cpu) * 1e3 / rows,
        against.empty() ? "" : (", the other build's " + format("%.3f", bench::perf::median(other_cpu)) + " s").c_str(),
        floors[0].cpu_seconds, bench::perf::median(played_cpu) / floors[0].cpu_seconds);
    std::printf("  frames written:        %7.1f MB (%.1f KB a frame)\n", written / 1e6, written / 1e3 / rows);
    if (levels.size() > 1) {
      std::printf("  level  encoding alone  frames/s  CPU ms a frame  MB      KB a frame  size against level %d\n",
                  played_level);
      for (size_t l = 0; l < levels.size(); ++l)
        std::printf("  %5d  %12.3f s  %8.0f  %14.3f  %6.1f  %10.1f  %+6.1f %%\n", levels[l], floors[l].seconds,
                    rows / floors[l].seconds, floors[l].cpu_seconds * 1e3 / rows, floors[l].bytes / 1e6,
                    floors[l].bytes / 1e3 / rows, 100.0 * (double(floors[l].bytes) / floors[0].bytes - 1));
    }
  } catch (const std::exception& e) {
    fs::remove_all(scratch);
    std::fprintf(stderr, "play-encode-perf: %s\n", e.what());
    return 1;
  }
  fs::remove_all(scratch);
  return 0;
}
