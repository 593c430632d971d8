/*
 * Lists a folder's gauges with their sizes and draws a small PNG of one on request. The
 * constructor picks one file per module name, decodes it and fills entries_, which stays unchanged
 * afterwards; picture takes an index into that list, runs the gauge through a view and keeps the
 * shrunken result in pictures_. mutex_ covers that cache and the drawing, while entries_ is read
 * without it.
 */
#include "bench/serve/gauge_palette.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iostream>

#include "bench/draw/box_paint.h"
#include "bench/draw/cairo_handles.h"
#include "bench/draw/gauge_drawer.h"
#include "bench/draw/png_output.h"
#include "bench/file/decoded_gauge.h"
#include "bench/runner/opened_module.h"
#include "bench/sys/bench_error.h"
#include "bench/sys/file_system.h"
#include "bench/sys/printable_text.h"
#include "bench/view/gauge_view.h"

namespace bench::serve {

namespace {

std::string lower(std::string s) {
  // tolower is undefined for negative values, which a plain char may hold for bytes beyond ASCII;
  // hence the unsigned cast.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The module files of a folder by their names without extension (in lower case): the shipped
// file where there is one, else the native twin, as a gauge line finds its module.
std::map<std::string, std::string> module_files(const std::string& dir) {
  std::map<std::string, std::string> shipped, native;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return {};
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || !is_file(dir + "/" + name)) continue;
    const std::string extension = lower(name.substr(dot));
    if (extension != ".dll" && extension != ".gau" && extension != ".so") continue;
    auto& into = extension == ".so" ? native : shipped;
    // Two files of one name in different cases: the first in sorted order, as a listing shows it.
    auto [it, inserted] = into.emplace(lower(name.substr(0, dot)), name);
    // readdir promises no order, so the comparison settles the choice: of fuel.dll and Fuel.gau,
    // Fuel.gau stays, as capitals sort first.
    if (!inserted && name < it->second) it->second = name;
  }
  ::closedir(d);
  // emplace leaves a taken key alone, so a native file enters only where no shipped one has its
  // name.
  for (const auto& [stem, name] : native) shipped.emplace(stem, name);
  for (auto& [stem, name] : shipped) name = dir + "/" + name;
  return shipped;
}

std::string stem_of(const std::string& path) {
  // Without a slash, npos + 1 wraps to 0 and the whole path is the name.
  const std::string name = path.substr(path.find_last_of('/') + 1);
  return name.substr(0, name.rfind('.'));
}

}  // namespace

GaugePalette::GaugePalette(const std::string& gauges_dir, const RemoteOptions& remote) : remote_(remote) {
  for (const auto& [stem, path] : module_files(gauges_dir)) {
    try {
      const OpenedModule module(path);
      const DecodedGauge decoded = decode_gauge(module.file());
      const GaugeDrawer drawer(module.file(), decoded.elements(), decoded.gauge_name());
      // The module name is cut from the path, not taken from the lower-case key, so Fuel.dll is
      // listed as Fuel.
      entries_.push_back({.path = path,
                          .module = stem_of(path),
                          .gauge = decoded.gauge_name(),
                          .width = drawer.width(),
                          .height = drawer.height()});
    } catch (const BenchError& e) {
      std::cerr << "gauge-bench serve: not offered to add: " << printable_text(e.what()) << "\n";
    }
  }
  // A second pass, since the count needs the full list; each entry matches itself, so 1 means
  // unique.
  for (PaletteEntry& entry : entries_)
    entry.gauge_name_unique = std::count_if(entries_.begin(), entries_.end(),
                                            [&](const PaletteEntry& other) { return other.gauge == entry.gauge; }) == 1;
}

std::string GaugePalette::picture(size_t entry) {
  const PaletteEntry& e = entries_.at(entry);
  // Held until the picture is stored, so a second request for the same entry waits and then finds
  // it.
  std::lock_guard lock(mutex_);
  if (const auto it = pictures_.find(entry); it != pictures_.end()) return it->second;
  cli::GaugeView view(e.path, remote_);
  view.apply({});
  view.render(false);
  view.finish();
  // The cap of 1.0 keeps small gauges from being enlarged; 300 by 150 gives 0.32, hence 96 by 48.
  const double scale =
      std::min(1.0, double(palette_picture_side) / std::max(view.drawer().width(), view.drawer().height()));
  // A very thin gauge could round to 0 pixels: 1000 by 4 gives a height of 0.384, raised to 1.
  const int width = std::max(1, static_cast<int>(std::lround(view.drawer().width() * scale)));
  const int height = std::max(1, static_cast<int>(std::lround(view.drawer().height() * scale)));
  SurfaceHandle small(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  ContextHandle cr(cairo_create(small.get()));
  paint_into_box(cr.get(), view.canvas().surface(), 0, 0, width, height);
  // A cairo context keeps its first error, so this one check also covers a failed surface or
  // context creation.
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) throw BenchError("cannot draw the picture of " + e.gauge);
  const std::vector<uint8_t> png = encode_png(small.get());
  return pictures_[entry] = std::string(png.begin(), png.end());
}

}  // namespace bench::serve
