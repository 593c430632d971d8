// Frames per second of each gauge as the bench draws it (update, sampling, callbacks, drawing
// onto the canvas), and in the same run the time of a plain copy of one frame's pixels, with
// the ratio of the two. Modules are read from GAUGE_MODULE_DIR, or ../modules beside this
// program. Run: build/native/bin/gauge-perf [--benchmark_min_time=2]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../core/gauge_session.h"
#include "../draw/canvas.h"
#include "../draw/gauge_drawer.h"

namespace {

struct GaugeUnderTest {
  std::string module;
  std::vector<std::pair<int32_t, std::pair<double, double>>> swept;  // token, from, to
};

const GaugeUnderTest gauges[] = {
    {"Dravel", {{138, {0, 12000}}}},
    {"Ombrisk", {{144, {-500, 17000}}}},
    {"Kestrune", {{83, {0, 360}}, {78, {-40, 40}}, {80, {-60, 60}}, {61, {-2000, 12000}}, {73, {-20000, 120000}}}},
};

std::string module_dir() {
  if (const char* dir = std::getenv("GAUGE_MODULE_DIR"); dir && *dir) return dir;
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "build/native/modules";
  return std::filesystem::path(std::string(buffer, static_cast<size_t>(n))).parent_path().string() + "/../modules";
}

struct Prepared {
  std::unique_ptr<bench::GaugeSession> session;
  std::unique_ptr<bench::GaugeDrawer> drawer;
  std::unique_ptr<bench::Canvas> canvas;
};

std::map<std::string, Prepared>& prepared() {
  static std::map<std::string, Prepared> all;
  return all;
}

constexpr int frames_per_sweep = 240;

void frame(benchmark::State& state, const GaugeUnderTest* gauge) {
  Prepared& p = prepared().at(gauge->module);
  int64_t i = 0;
  for (auto _ : state) {
    const double t = static_cast<double>(i++ % frames_per_sweep) / frames_per_sweep;
    for (const auto& [token, range] : gauge->swept) p.session->variables[token] = range.first + t * (range.second - range.first);
    p.session->step();
    p.canvas->clear(false);
    p.drawer->draw(p.canvas->context(), p.session->values(), {});
    cairo_surface_flush(p.canvas->surface());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

void copy(benchmark::State& state, const GaugeUnderTest* gauge) {
  Prepared& p = prepared().at(gauge->module);
  std::vector<unsigned char> target(p.canvas->byte_size());
  const unsigned char* source = p.canvas->data();
  for (auto _ : state) {
    std::memcpy(target.data(), source, target.size());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * target.size()));
}

// Keeps each run's time per iteration for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred)
        seconds[r.benchmark_name()] = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const std::string dir = module_dir();
  std::vector<const GaugeUnderTest*> present;
  for (const GaugeUnderTest& g : gauges) {
    const std::string path = dir + "/" + g.module + ".so";
    if (!std::filesystem::exists(path)) {
      std::fprintf(stderr, "gauge-perf: %s is not built; left out\n", path.c_str());
      continue;
    }
    Prepared p;
    p.session = std::make_unique<bench::GaugeSession>(path);
    p.drawer = std::make_unique<bench::GaugeDrawer>(*p.session);
    p.canvas = std::make_unique<bench::Canvas>(p.drawer->width(), p.drawer->height());
    prepared().emplace(g.module, std::move(p));
    present.push_back(&g);
    benchmark::RegisterBenchmark(("frame/" + g.module).c_str(), frame, &g)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("copy/" + g.module).c_str(), copy, &g)->Unit(benchmark::kMicrosecond);
  }
  if (present.empty()) {
    std::fprintf(stderr, "gauge-perf: no module found in %s\n", dir.c_str());
    return 1;
  }
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-10s %9s %12s %14s %16s\n", "gauge", "size", "frames/s", "copy (us)", "frame / copy");
  for (const GaugeUnderTest* g : present) {
    const auto f = reporter.seconds.find("frame/" + g->module);
    const auto c = reporter.seconds.find("copy/" + g->module);
    if (f == reporter.seconds.end() || c == reporter.seconds.end()) continue;
    const Prepared& p = prepared().at(g->module);
    const std::string size = std::to_string(p.canvas->width()) + "x" + std::to_string(p.canvas->height());
    std::printf("%-10s %9s %12.0f %14.2f %15.0fx\n", g->module.c_str(), size.c_str(), 1.0 / f->second, c->second * 1e6,
                f->second / c->second);
  }
  prepared().clear();
  benchmark::Shutdown();
  return 0;
}
