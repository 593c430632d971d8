// Any bytes as the text of a panel configuration. A BenchError is the answer to one the bench
// refuses; one it accepts must be what the reader promises: windows in order of their numbers,
// each once and sized by file= or size_mm=W,H (a 1998 size_mm=W only with file=), backgrounds
// below the configuration's folder, properties in range, gauge lines in order of their numbers
// with a gauge named (and a module where "!" is written) and sizes in range, and every window's
// picture named inside the output folder, apart from every other window's. Anything else is a
// crash.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "bench/fuzz/fuzz_check.h"
#include "bench/sys/bench_error.h"
#include "bench/view/panel_config.h"

using bench::fuzz::check;

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bench::cli;
  try {
    const PanelConfig config =
        parse_panel_config(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.cfg");
    check(!config.windows.empty());
    std::set<std::string> pictures;
    for (size_t w = 0; w < config.windows.size(); ++w) {
      const PanelWindowConfig& window = config.windows[w];
      check(w == 0 || config.windows[w - 1].number < window.number);
      check(window.number >= 0 && window.number <= 99);
      check(window.file || window.design_sized());
      if (window.file) {
        // Below the configuration's folder: relative, on no drive, with no "." or ".." step.
        const std::string& file = window.file->value;
        check(!file.empty() && file.front() != '/' && file.front() != '\\' && (file.size() < 2 || file[1] != ':'));
        for (size_t at = 0; at <= file.size();) {
          const size_t end = std::min(file.find_first_of("/\\", at), file.size());
          const std::string step = file.substr(at, end - at);
          check(step != "." && step != "..");
          at = end + 1;
        }
      }
      if (window.size_mm)
        check(window.size_mm->value.width >= 1 &&
              (!window.size_mm->value.height || *window.size_mm->value.height >= 1));
      check(window.ratio() >= min_window_size_ratio && window.ratio() <= max_window_size_ratio);
      check(!window.position || (window.position->value >= 0 && window.position->value <= 8));
      for (size_t g = 0; g < window.gauges.size(); ++g) {
        const PanelGaugeLine& line = window.gauges[g];
        check(g == 0 || window.gauges[g - 1].number < line.number);
        check(!line.gauge.empty());
        check(line.x >= -max_panel_units && line.x <= max_panel_units && line.y >= -max_panel_units &&
              line.y <= max_panel_units);
        check(!line.width || (*line.width >= 1 && *line.width <= max_panel_units));
        check(!line.height || (line.width && *line.height >= 1 && *line.height <= max_panel_units));
      }
      const std::string name = window_picture_name(config, w);
      check(name.find('/') == std::string::npos && name.front() != '.' && name.ends_with(".png"));
      check(pictures.insert(lower(name)).second);
    }
  } catch (const bench::BenchError&) {
  }
  return 0;
}
