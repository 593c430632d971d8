// The bench's turned blit against Cairo's bilinear paint of the same bitmap, per gauge bitmap that
// is turned (the needles, the pitch ladder), at a few angles, onto a canvas of the gauge's size.
// Modules are read from GAUGE_MODULE_DIR, or ../modules beside this program.
// Run: build/native/bin/turned-blit-perf [--benchmark_filter=Kestrune]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>

#include "bench/draw/canvas.h"
#include "bench/draw/gauge_drawer.h"
#include "bench/draw/turned_blit.h"
#include "bench/host/gauge_session.h"
#include "bench/perf/module_dir.h"

namespace {

struct Subject {
  std::unique_ptr<bench::GaugeSession> session;
  std::unique_ptr<bench::GaugeDrawer> drawer;
  int32_t bitmap_id;
  double pivot_x, pivot_y;  // where the bitmap turns, in canvas pixels
};

void paint(benchmark::State& state, Subject* s, bool own) {
  bench::Canvas canvas(s->drawer->width(), s->drawer->height());
  canvas.clear(false);
  cairo_t* cr = canvas.context();
  const double angle = static_cast<double>(state.range(0)) * std::numbers::pi / 180;
  const bench::GaugeBitmaps& bitmaps = s->drawer->bitmaps();
  for (auto _ : state) {
    cairo_save(cr);
    cairo_translate(cr, s->pivot_x, s->pivot_y);
    cairo_rotate(cr, angle);
    const double x = -bitmaps.width(s->bitmap_id) / 2.0, y = -bitmaps.height(s->bitmap_id) / 2.0;
    if (own) {
      bench::paint_turned(cr, bitmaps.turned(s->bitmap_id, true, false), x, y, bench::RotationFilter::bilinear);
    } else {
      cairo_set_source_surface(cr, bitmaps.surface(s->bitmap_id, true, false), x, y);
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
      cairo_paint(cr);
    }
    cairo_restore(cr);
    cairo_surface_flush(canvas.surface());
    benchmark::DoNotOptimize(canvas.data());
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);  // answers --help itself
  // Whatever the benchmark library did not take is an option this program lacks.
  if (argc > 1) {
    std::fprintf(stderr, "turned-blit-perf: unknown argument %s (turned-blit-perf --help lists the options)\n",
                 argv[1]);
    return 2;
  }
  static std::vector<std::unique_ptr<Subject>> subjects;
  for (const auto& [module, id] : {std::pair{"Dravel", 0x2000}, {"Ombrisk", 0x2000}, {"Kestrune", 0x2000}}) {
    const std::string path = bench::perf::module_dir() + "/" + module + ".so";
    if (!std::filesystem::exists(path)) continue;
    auto s = std::make_unique<Subject>();
    s->session = std::make_unique<bench::GaugeSession>(path);
    s->drawer =
        std::make_unique<bench::GaugeDrawer>(s->session->file(), s->session->elements(), s->session->gauge_name());
    s->bitmap_id = id;
    s->pivot_x = s->drawer->width() / 2.0;
    s->pivot_y = s->drawer->height() / 2.0;
    for (bool own : {true, false})
      benchmark::RegisterBenchmark((std::string(own ? "own/" : "cairo/") + module).c_str(), paint, s.get(), own)
          ->Arg(0)
          ->Arg(20)
          ->Arg(45)
          ->Unit(benchmark::kMicrosecond);
    subjects.push_back(std::move(s));
  }
  if (subjects.empty()) {
    std::fprintf(stderr, "turned-blit-perf: no module found in %s\n", bench::perf::module_dir().c_str());
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
