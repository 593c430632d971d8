// Windows per second of a panel played from a timeline: the example panel
// (examples/panel/panel.cfg) with every gauge line twice, the copies in a second row of the
// window, so six gauge hosts run. Three figures: the windows the panel model draws in this
// process (every host's variables set and its step run, every gauge drawn, the window composed),
// the same with each picture encoded as PNG on this one thread, and `gauge-bench play --panel`
// itself (beside this program) playing a timeline of that panel into a scratch folder, its
// start-up taken out by a run of one row. The rows sweep every token the gauges read and switch
// the named cell itt2_on.
//
// Run: build/native/bin/panel-perf [--gauges DIR] [--config PANEL.cfg] [--rows N] [--rounds N]
//      (default: the native modules beside this program, and the example panel of the source
//      tree this program was built in; --gauges build/win32/modules runs the shipped modules
//      under Wine)

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/draw/png_output.h"
#include "bench/perf/module_dir.h"
#include "bench/perf/perf_arguments.h"
#include "bench/perf/round_figures.h"
#include "bench/perf/swept_tokens.h"
#include "bench/sys/bench_error.h"
#include "bench/sys/child_process.h"
#include "bench/sys/file_system.h"
#include "bench/view/panel.h"

namespace {

using Clock = std::chrono::steady_clock;

// The configuration with every gauge line of every window twice: the copy stands one window's
// height lower, in a window twice as high.
bench::cli::PanelConfig doubled(bench::cli::PanelConfig config) {
  for (auto& window : config.windows) {
    if (!window.design_sized())
      throw bench::BenchError(config.path + ": the benchmark's panel needs size_mm=W,H in every window");
    const int height = *window.size_mm->value.height;
    *window.size_mm->value.height *= 2;
    const size_t lines = window.gauges.size();
    for (size_t i = 0; i < lines; ++i) {
      bench::cli::PanelGaugeLine copy = window.gauges[i];
      copy.number += 50;
      copy.y += height;
      window.gauges.push_back(copy);
    }
  }
  return config;
}

// Row `row` of `rows`: every token a step further along its range, the cell on for half a sweep.
bench::cli::GaugeSettings row_settings(int row, int rows) {
  const double t = double(row % rows) / rows;
  bench::cli::GaugeSettings s;
  for (const bench::perf::SweptToken& v : bench::perf::swept_tokens()) s.variables[v.token] = v.at(t);
  s.named = {{"itt2_on", t < 0.5 ? 1 : 0}};
  return s;
}

using bench::perf::median;

constexpr const char* usage_text =
    "usage: panel-perf [--gauges DIR] [--config PANEL.cfg] [--rows N] [--rounds N]\n"
    "Windows per second of a panel (by default the example panel) with every gauge line twice: drawn,\n"
    "drawn and encoded as PNG, and played by gauge-bench play --panel, over N rows (default 240) in\n"
    "N rounds (default 5). The modules are the native twins beside this program, or those of\n"
    "--gauges DIR (build/win32/modules runs the shipped modules under Wine).\n";

// The configuration as panel.cfg text, its backgrounds linked beside it in `dir`.
void write_config(const bench::cli::PanelConfig& config, const std::filesystem::path& dir) {
  std::ofstream out(dir / "panel.cfg");
  const std::filesystem::path from = std::filesystem::path(config.path).parent_path();
  for (const auto& w : config.windows) {
    out << "[Window" << (w.number < 10 ? "0" : "") << w.number << "]\n";
    if (w.file) {
      out << "file=" << w.file->value << "\n";
      std::filesystem::create_symlink(std::filesystem::absolute(from / w.file->value), dir / w.file->value);
    }
    if (w.size_mm) out << "size_mm=" << w.size_mm->value.width << "," << *w.size_mm->value.height << "\n";
    for (const auto& g : w.gauges) {
      out << "gauge" << g.number << "=" << g.name() << ", " << g.x << "," << g.y;
      if (g.width) out << "," << *g.width;
      if (g.height) out << "," << *g.height;
      out << "\n";
    }
  }
}

// A timeline of `rows` rows, sixty a second, with the values of row_settings.
void write_timeline(const std::filesystem::path& path, int rows) {
  std::ofstream out(path);
  const std::vector<bench::perf::SweptToken> swept = bench::perf::swept_tokens();
  out << "time";
  for (const bench::perf::SweptToken& v : swept) out << "," << v.token;
  out << ",itt2_on\n";
  for (int r = 0; r < rows; ++r) {
    const bench::cli::GaugeSettings s = row_settings(r, rows);
    out << r / 60.0;
    for (const bench::perf::SweptToken& v : swept) out << "," << s.variables.at(v.token);
    out << "," << s.named.front().second << "\n";
  }
}

// Seconds that gauge-bench takes for `args`; throws if it fails.
double time_program(const std::string& program, const std::vector<std::string>& args) {
  const auto start = Clock::now();
  bench::ChildProcess child(bench::ChildProgram{
      .program = program,
      .args = args,
      .environment = bench::current_environment(),
      .input_fd = 0,
      .error_fd = 2,
      .own_group = false,
  });
  const std::string how = child.finish(Clock::now() + std::chrono::minutes(30));
  if (child.exit_code() != 0) throw bench::BenchError("gauge-bench play --panel ended with " + how);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::string gauges = bench::perf::module_dir();
  std::string config_path = bench::program_dir() + "/../../../examples/panel/panel.cfg";
  int rows = 240, rounds = 5;
  const auto take = [&](const std::string& arg, auto& value) {
    if (arg == "--gauges")
      gauges = value();
    else if (arg == "--config")
      config_path = value();
    else if (arg == "--rows")
      rows = static_cast<int>(bench::cli::parse_whole(value(), "--rows", 2, 1000000));
    else if (arg == "--rounds")
      rounds = static_cast<int>(bench::cli::parse_whole(value(), "--rounds", 1, 100000));
    else
      return false;
    return true;
  };
  if (const int status = bench::perf::read_arguments(argc, argv, "panel-perf", usage_text, take); status >= 0)
    return status;

  try {
    bench::cli::PanelSetup setup;
    setup.gauges_dir = gauges;
    const auto start = Clock::now();
    bench::cli::Panel panel(bench::cli::PanelPlan(
        bench::cli::describe_panel(doubled(bench::cli::read_panel_config(config_path)), gauges), setup));
    const double start_seconds = std::chrono::duration<double>(Clock::now() - start).count();
    bench::cli::PanelWindow& window = panel.windows().front();
    size_t hosts = 0, wine = 0;
    for (const auto& g : window.gauges()) {
      ++hosts;
      wine += g.view().runs_under_wine();
    }
    std::printf("%s with every gauge twice: %zu gauge hosts (%zu under Wine), window %dx%d, started in %.2f s\n",
                config_path.c_str(), hosts, wine, window.width(), window.height(), start_seconds);

    std::vector<double> drawn, encoded;
    size_t png_bytes = 0;
    int row = 0;
    for (int r = 0; r < rounds; ++r) {
      // A sweep of the rows drawn, then the same rows drawn and encoded, in every round.
      auto t0 = Clock::now();
      for (int i = 0; i < rows; ++i) {
        panel.apply(row_settings(row++, rows));
        window.draw(false);
      }
      drawn.push_back(std::chrono::duration<double>(Clock::now() - t0).count() / rows);
      t0 = Clock::now();
      for (int i = 0; i < rows; ++i) {
        panel.apply(row_settings(row++, rows));
        window.draw(false);
        png_bytes = bench::encode_png(window.canvas().surface()).size();
      }
      encoded.push_back(std::chrono::duration<double>(Clock::now() - t0).count() / rows);
    }
    std::printf("%d rounds of %d rows (median of the rounds)\n", rounds, rows);
    std::printf("  windows drawn:             %7.1f windows/s (%.2f ms each)\n", 1 / median(drawn),
                median(drawn) * 1e3);
    std::printf("  windows drawn and encoded: %7.1f windows/s (%.2f ms each, PNG of %zu bytes)\n", 1 / median(encoded),
                median(encoded) * 1e3, png_bytes);

    // The command itself, on the same panel written out, into a scratch folder.
    char pattern[] = "/tmp/panel-perf-XXXXXX";
    if (!::mkdtemp(pattern)) throw bench::BenchError("cannot make a scratch folder");
    const std::filesystem::path scratch = pattern;
    write_config(doubled(bench::cli::read_panel_config(config_path)), scratch);
    write_timeline(scratch / "one.csv", 1);
    write_timeline(scratch / "rows.csv", rows);
    const std::string program = bench::program_dir() + "/gauge-bench";
    const auto play = [&](const char* timeline) {
      std::filesystem::remove_all(scratch / "frames");
      return time_program(program, {"play", "--panel", (scratch / "panel.cfg").string(), "--gauges", gauges,
                                    "--timeline", (scratch / timeline).string(), "-o", (scratch / "frames").string()});
    };
    std::vector<double> played;
    for (int r = 0; r < rounds; ++r) played.push_back((play("rows.csv") - play("one.csv")) / (rows - 1));
    std::filesystem::remove_all(scratch);
    std::printf("  gauge-bench play --panel:  %7.1f windows/s (%.2f ms each, start-up taken out)\n", 1 / median(played),
                median(played) * 1e3);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "panel-perf: %s\n", e.what());
    return 1;
  }
  return 0;
}
