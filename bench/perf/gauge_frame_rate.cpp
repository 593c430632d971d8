// Frames per second of each gauge as the bench draws it, against a plain copy of one frame's
// pixels. A frame is everything the bench does for one: the variables set, the update routine,
// sampling and callbacks, and the whole canvas drawn. The frames and the copies
// alternate in every round (a batch of frames, then a batch of copies, gauge after gauge), so a
// busy machine slows both alike and the ratio of the two holds; the minimum and the median over
// the rounds are reported. Modules are read from GAUGE_MODULE_DIR, or ../modules beside this
// program.
//
// Run: build/native/bin/gauge-perf [--rounds N] [--batch-ms M] [--night] [--filter nearest]
//                                  [Dravel|Ombrisk|Kestrune ...]
//      build/native/bin/gauge-perf --frames N ...   draws N frames of each gauge and times nothing,
//                                                   for a profiler (valgrind --tool=callgrind)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/draw/canvas.h"
#include "bench/draw/gauge_drawer.h"
#include "bench/host/gauge_session.h"
#include "bench/perf/module_dir.h"
#include "bench/perf/perf_arguments.h"
#include "bench/perf/round_figures.h"
#include "bench/perf/swept_tokens.h"
#include "bench/sys/bench_error.h"
#include "bench/view/command_values.h"

namespace {

struct GaugeUnderTest {
  std::string module;
  std::string gauge;  // its name, as the token table names the gauge that reads a token
};

const GaugeUnderTest gauges[] = {
    {"Dravel", "SDK.FUEL"},
    {"Ombrisk", "KMV PT67R ITT 1"},
    {"Kestrune", "v62_Kestrune"},
};

// Keeps the compiler from dropping or merging work whose result nothing reads.
inline void keep(const void* p) { asm volatile("" : : "g"(p) : "memory"); }

using Clock = std::chrono::steady_clock;

constexpr int frames_per_sweep = 240;

class MeasuredGauge {
 public:
  MeasuredGauge(const GaugeUnderTest& gauge, const std::string& path, const bench::DrawOptions& options)
      : gauge_(gauge),
        swept_(bench::perf::swept_tokens(gauge.gauge)),
        session_(path),
        drawer_(session_.file(), session_.elements(), session_.gauge_name()),
        canvas_(drawer_.width(), drawer_.height()),
        options_(options),
        copy_target_(canvas_.byte_size()) {}

  const std::string& name() const { return gauge_.module; }
  std::string size() const { return std::to_string(canvas_.width()) + "x" + std::to_string(canvas_.height()); }

  // One frame as the bench makes it, the swept variables a step further along their sweep.
  void frame() {
    const double t = static_cast<double>(frame_index_++ % frames_per_sweep) / frames_per_sweep;
    for (const bench::perf::SweptToken& v : swept_) session_.variables[v.token] = v.at(t);
    session_.step();
    // The drawer covers the whole canvas, panel colour included: no clear needed.
    drawer_.draw(canvas_.context(), session_.values(), options_);
    cairo_surface_flush(canvas_.surface());
    keep(canvas_.data());
  }

  void copy() {
    std::memcpy(copy_target_.data(), canvas_.data(), copy_target_.size());
    keep(copy_target_.data());
  }

  // Seconds per call of `work`, over `count` calls.
  template <typename Work>
  static double time_per_call(Work work, int count) {
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) work();
    return std::chrono::duration<double>(Clock::now() - start).count() / count;
  }

  // How many calls of `work` take about `seconds`.
  template <typename Work>
  static int calls_for(Work work, double seconds) {
    const double each = std::max(time_per_call(work, 20), 1e-9);
    return std::clamp(static_cast<int>(seconds / each), 20, 10'000'000);
  }

  void calibrate(double batch_seconds) {
    frame_batch_ = calls_for([this] { frame(); }, batch_seconds);
    copy_batch_ = calls_for([this] { copy(); }, batch_seconds);
  }

  void round() {
    const double f = time_per_call([this] { frame(); }, frame_batch_);
    const double c = time_per_call([this] { copy(); }, copy_batch_);
    frame_seconds.push_back(f);
    copy_seconds.push_back(c);
    ratios.push_back(f / c);
  }

  std::vector<double> frame_seconds, copy_seconds, ratios;

 private:
  const GaugeUnderTest& gauge_;
  std::vector<bench::perf::SweptToken> swept_;
  bench::GaugeSession session_;
  bench::GaugeDrawer drawer_;
  bench::Canvas canvas_;
  bench::DrawOptions options_;
  std::vector<unsigned char> copy_target_;
  int64_t frame_index_ = 0;
  int frame_batch_ = 1, copy_batch_ = 1;
};

using bench::perf::median;
using bench::perf::minimum;

constexpr const char* usage_text =
    "usage: gauge-perf [--rounds N] [--batch-ms M] [--frames N] [--night] [--filter bilinear|nearest] [GAUGE ...]\n"
    "Frames per second of each GAUGE (Dravel, Kestrune, Ombrisk; by default all three, the native twins\n"
    "in $GAUGE_MODULE_DIR or ../modules beside this program) against a plain copy of one frame's pixels,\n"
    "timed in alternation: N rounds (default 15) of batches of about M milliseconds (default 40).\n"
    "--frames N only draws N frames of each, for a profiler.\n";

}  // namespace

int main(int argc, char** argv) {
  int rounds = 15;
  int profile_frames = 0;
  double batch_ms = 40;
  bench::DrawOptions options;
  std::vector<std::string> chosen;
  const auto take = [&](const std::string& arg, auto& value) {
    if (arg == "--rounds") {
      rounds = static_cast<int>(bench::cli::parse_whole(value(), "--rounds", 1, 100000));
    } else if (arg == "--batch-ms") {
      batch_ms = bench::cli::parse_number(value(), "--batch-ms");
      if (!(batch_ms > 0 && batch_ms <= 60000))
        throw bench::cli::UsageError("--batch-ms takes more than 0 up to 60000");
    } else if (arg == "--frames") {
      profile_frames = static_cast<int>(bench::cli::parse_whole(value(), "--frames", 1, 100000000));
    } else if (arg == "--night") {
      options.night = true;
    } else if (arg == "--filter") {
      const std::string filter = value();
      if (filter == "nearest")
        options.filter = bench::RotationFilter::nearest;
      else if (filter == "bilinear")
        options.filter = bench::RotationFilter::bilinear;
      else
        throw bench::cli::UsageError("--filter takes bilinear or nearest, not \"" + filter + "\"");
    } else if (!arg.starts_with("-")) {
      if (std::none_of(std::begin(gauges), std::end(gauges), [&](const GaugeUnderTest& g) { return arg == g.module; }))
        throw bench::cli::UsageError("no gauge \"" + arg + "\"; the gauges are Dravel, Kestrune and Ombrisk");
      chosen.push_back(arg);
    } else {
      return false;
    }
    return true;
  };
  if (const int status = bench::perf::read_arguments(argc, argv, "gauge-perf", usage_text, take); status >= 0)
    return status;

  const std::string dir = bench::perf::module_dir();
  std::vector<std::unique_ptr<MeasuredGauge>> measured;
  try {
    for (const GaugeUnderTest& g : gauges) {
      if (!chosen.empty() && std::find(chosen.begin(), chosen.end(), g.module) == chosen.end()) continue;
      const std::string path = dir + "/" + g.module + ".so";
      if (!std::filesystem::exists(path)) {
        std::fprintf(stderr, "gauge-perf: %s is not built; left out\n", path.c_str());
        continue;
      }
      measured.push_back(std::make_unique<MeasuredGauge>(g, path, options));
    }
    if (measured.empty()) {
      std::fprintf(stderr, "gauge-perf: no module to measure in %s\n", dir.c_str());
      return 1;
    }
    if (profile_frames > 0) {
      for (auto& m : measured)
        for (int i = 0; i < profile_frames; ++i) m->frame();
      std::printf("%d frames of each gauge drawn\n", profile_frames);
      return 0;
    }
    for (auto& m : measured) m->calibrate(batch_ms / 1000);
    for (int r = 0; r < rounds; ++r)
      for (auto& m : measured) m->round();
  } catch (const bench::BenchError& e) {
    std::fprintf(stderr, "gauge-perf: %s\n", e.what());
    return 1;
  }

  std::printf("%d rounds, frames and copies interleaved%s%s\n", rounds, options.night ? ", night" : "",
              options.filter == bench::RotationFilter::nearest ? ", nearest filter" : "");
  std::printf("%-10s %9s %10s %10s %10s %10s %14s\n", "gauge", "size", "frames/s", "frame (us)", "copy (us)", "",
              "frame / copy");
  std::printf("%-10s %9s %10s %10s %10s %10s %7s %6s\n", "", "", "median", "median", "median", "", "min", "median");
  for (const auto& m : measured)
    std::printf("%-10s %9s %10.0f %10.2f %10.2f %10s %6.2fx %5.2fx\n", m->name().c_str(), m->size().c_str(),
                1.0 / median(m->frame_seconds), median(m->frame_seconds) * 1e6, median(m->copy_seconds) * 1e6, "",
                minimum(m->ratios), median(m->ratios));
  return 0;
}
