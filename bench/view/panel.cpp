#include "bench/view/panel.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <set>
#include <sstream>

#include "bench/draw/box_paint.h"
#include "bench/draw/night_mode.h"
#include "bench/draw/static_layer.h"
#include "bench/file/decoded_gauge.h"
#include "bench/file/window_bitmap.h"
#include "bench/runner/opened_module.h"
#include "bench/sys/bench_error.h"
#include "bench/sys/file_name.h"
#include "bench/sys/file_system.h"
#include "bench/sys/printable_text.h"
#include "bench/view/token_table.h"

namespace bench::cli {

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string two_digits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The names in a folder (none for a folder that cannot be read).
std::vector<std::string> folder_names(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return names;
  while (const dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// The file named `name` in `dir` as written, or else in any case (the host's file names are
// Windows names); empty when there is none, and an error when several differ only in case.
std::string file_in_any_case(const std::string& dir, const std::string& name, const std::string& what) {
  if (is_file(dir + "/" + name)) return dir + "/" + name;
  std::vector<std::string> found;
  for (const std::string& n : folder_names(dir))
    if (lower(n) == lower(name) && is_file(dir + "/" + n)) found.push_back(n);
  if (found.size() > 1)
    throw BenchError(what + ": \"" + dir + "\" holds " + found[0] + " and " + found[1] + ", which differ only in case");
  return found.empty() ? std::string() : dir + "/" + found[0];
}

int rounded(double v) { return static_cast<int>(std::lround(v)); }

// A scale as the user would write it: 0.5, 2, 0.333333.
std::string scale_text(double scale) {
  std::ostringstream out;
  out << scale;
  return out.str();
}

// The background at the picture's size, by day and by night: a stretched copy of the bitmap, or
// the plain panel colour without one.
SurfaceHandle background_picture(const WindowBitmap* bitmap, int width, int height, bool night) {
  SurfaceHandle surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
    throw BenchError("cannot make a " + std::to_string(width) + "x" + std::to_string(height) + " picture");
  ContextHandle cr(cairo_create(surface.get()));
  if (!bitmap) {
    paint_panel_colour(cr.get(), night);
    return surface;
  }
  SurfaceHandle source(cairo_image_surface_create(CAIRO_FORMAT_RGB24, bitmap->width, bitmap->height));
  if (cairo_surface_status(source.get()) != CAIRO_STATUS_SUCCESS)
    throw BenchError("cannot make a " + std::to_string(bitmap->width) + "x" + std::to_string(bitmap->height) +
                     " picture");
  unsigned char* data = cairo_image_surface_get_data(source.get());
  const int stride = cairo_image_surface_get_stride(source.get());
  for (int y = 0; y < bitmap->height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    const uint32_t* from = bitmap->pixels.data() + static_cast<size_t>(y) * bitmap->width;
    for (int x = 0; x < bitmap->width; ++x) {
      uint32_t p = from[x];
      if (night)
        p = 0xFF000000u | uint32_t{dim_channel(uint8_t(p >> 16))} << 16 | uint32_t{dim_channel(uint8_t(p >> 8))} << 8 |
            dim_channel(uint8_t(p));
      row[x] = p;
    }
  }
  cairo_surface_mark_dirty(source.get());
  paint_into_box(cr.get(), source.get(), 0, 0, width, height);
  cairo_surface_flush(surface.get());
  return surface;
}

}  // namespace

std::string find_panel_module(const std::string& gauges_dir, const std::string& module) {
  std::vector<std::string> shipped, native;
  for (const std::string& name : folder_names(gauges_dir)) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || lower(name.substr(0, dot)) != lower(module)) continue;
    const std::string extension = lower(name.substr(dot));
    if (!is_file(gauges_dir + "/" + name)) continue;
    if (extension == ".dll" || extension == ".gau") shipped.push_back(name);
    if (extension == ".so") native.push_back(name);
  }
  const std::vector<std::string>& found = shipped.empty() ? native : shipped;
  if (found.size() > 1)
    throw BenchError("module " + printable_text(module) + ": \"" + gauges_dir + "\" holds both " + found[0] + " and " +
                     found[1] + "; keep one");
  if (found.empty()) {
    // The host names a module without its extension; a name copied with one says so.
    const size_t dot = module.rfind('.');
    const std::string extension = dot == std::string::npos ? "" : lower(module.substr(dot));
    const bool with_extension = extension == ".dll" || extension == ".gau" || extension == ".so";
    throw BenchError("module " + printable_text(module) + " not found: \"" + gauges_dir + "\" holds no " +
                     printable_text(module) + ".dll, .gau or .so (in any case)" +
                     (with_extension ? "; name the module without its extension: " +
                                           printable_text(module.substr(0, dot)) + "!GAUGE NAME"
                                     : ""));
  }
  return gauges_dir + "/" + found[0];
}

PanelGauge::PanelGauge(const PanelGaugeLine& line, std::unique_ptr<GaugeView> view, const PixelBox& box)
    : line_(line), view_(std::move(view)), box_(box) {}

void PanelGauge::paint(cairo_t* cr) const {
  paint_into_box(cr, view_->canvas().surface(), box_.x, box_.y, box_.width, box_.height);
}

std::string PanelWindow::section() const { return "[Window" + two_digits(number_) + "]"; }

std::optional<size_t> PanelWindow::gauge_at(int x, int y) const {
  for (size_t i = gauges_.size(); i-- > 0;)
    if (gauges_[i].box().contains(x, y)) return i;
  return std::nullopt;
}

void PanelWindow::draw(bool night) {
  for (PanelGauge& g : gauges_) g.view().render(night);
  compose(night);
}

void PanelWindow::compose(bool night) {
  cairo_t* cr = canvas_->context();
  paint_into_box(cr, (night ? night_ : day_).get(), 0, 0, width(), height());
  for (const PanelGauge& g : gauges_) g.paint(cr);
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
    throw BenchError(section() + ": drawing failed: " + cairo_status_to_string(cairo_status(cr)));
  cairo_surface_flush(canvas_->surface());
}

namespace {

std::string where(const PanelConfig& config, int line) { return config.path + ":" + std::to_string(line); }

std::string gauge_at_line(const PanelConfig& config, const PanelGaugeLine& g) {
  return where(config, g.line) + ": gauge" + two_digits(g.number);
}

}  // namespace

PanelPlan::PanelPlan(const PanelConfig& config, const PanelSetup& setup) : config_(config), setup_(setup) {
  const std::string& source = config_.path;
  files_.push_back(source);
  if (!(setup.scale >= min_panel_scale && setup.scale <= max_panel_scale))
    throw UsageError("--scale " + scale_text(setup.scale) + " is outside 1/16 to 16");
  std::vector<size_t> chosen;
  for (size_t w = 0; w < config_.windows.size(); ++w)
    if (!setup.window || config_.windows[w].number == *setup.window) chosen.push_back(w);
  if (chosen.empty()) {
    std::string numbers;
    for (const auto& w : config_.windows) numbers += (numbers.empty() ? "" : ", ") + two_digits(w.number);
    throw UsageError("--window " + std::to_string(*setup.window) + ": " + source + " has no [Window" +
                     two_digits(*setup.window) + "] (its windows: " + numbers + ")");
  }
  struct stat st {};
  if (::stat(setup.gauges_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw BenchError("the gauges folder \"" + setup.gauges_dir + "\" is not a directory");

  std::map<std::string, std::string> gauge_names;  // by module path: the gauge its Linkage lists
  const std::string config_dir = folder_of(source);
  for (size_t w : chosen) {
    const PanelWindowConfig& wc = config_.windows[w];
    Window& window = windows_.emplace_back();
    window.config_window = w;
    window.picture_name = window_picture_name(config_, w);
    std::optional<WindowBitmap> bitmap;
    if (!wc.file.empty()) {
      const std::string at = where(config_, wc.file_line) + ": file=" + printable_text(wc.file);
      const std::string path = file_in_any_case(config_dir, wc.file, at);
      if (path.empty()) throw BenchError(at + ": no such bitmap beside the configuration, in \"" + config_dir + "\"");
      try {
        bitmap = read_window_bitmap(path);
      } catch (const BenchError& e) {
        throw BenchError(at + ": " + e.what());
      }
      files_.push_back(path);
    }
    window.design_width = wc.size_mm ? wc.size_mm->width : bitmap->width;
    window.design_height = wc.size_mm ? wc.size_mm->height : bitmap->height;
    const int64_t width = std::max(1, rounded(window.design_width * setup.scale));
    const int64_t height = std::max(1, rounded(window.design_height * setup.scale));
    if (width > max_window_picture_side || height > max_window_picture_side ||
        width * height > max_window_picture_pixels) {
      const std::string what = "[Window" + two_digits(wc.number) + "]'s picture would be " + std::to_string(width) +
                               " x " + std::to_string(height) + " pixels, more than the " +
                               std::to_string(max_window_picture_side) + " a side and 64 megapixels a picture may have";
      if (setup.scale != 1.0) throw UsageError("--scale " + scale_text(setup.scale) + ": " + what);
      throw BenchError(where(config_, wc.size_mm ? wc.size_line : wc.file_line) + ": " + what);
    }
    window.width = static_cast<int>(width);
    window.height = static_cast<int>(height);
    window.day = background_picture(bitmap ? &*bitmap : nullptr, window.width, window.height, false);
    window.night = background_picture(bitmap ? &*bitmap : nullptr, window.width, window.height, true);
    for (const PanelGaugeLine& g : wc.gauges) {
      const std::string at = gauge_at_line(config_, g);
      std::string path;
      try {
        path = find_panel_module(setup.gauges_dir, g.module);
        if (!gauge_names.count(path)) gauge_names[path] = decode_gauge(OpenedModule(path).file()).gauge_name();
      } catch (const BenchError& e) {
        throw BenchError(at + ": " + e.what());
      }
      const std::string& listed = gauge_names[path];
      if (listed != g.gauge)
        throw BenchError(at + ": " + file_name(path) + " lists no gauge \"" + printable_text(g.gauge) +
                         "\"; its Linkage list names \"" + printable_text(listed) + "\"");
      window.module_paths.push_back(path);
      if (std::find(files_.begin(), files_.end(), path) == files_.end()) files_.push_back(path);
    }
  }
}

Panel::Panel(PanelPlan plan) : config_(std::move(plan.config_)), files_(std::move(plan.files_)) {
  const double scale = plan.setup_.scale;
  const std::string note = unread_keys_note(config_);
  if (!note.empty()) notes_.push_back(note);
  for (PanelPlan::Window& planned : plan.windows_) {
    const PanelWindowConfig& wc = config_.windows[planned.config_window];
    PanelWindow& window = windows_.emplace_back();
    window.number_ = wc.number;
    window.picture_name_ = planned.picture_name;
    window.canvas_ = std::make_unique<Canvas>(planned.width, planned.height);
    window.day_ = std::move(planned.day);
    window.night_ = std::move(planned.night);
    for (size_t i = 0; i < wc.gauges.size(); ++i) {
      const PanelGaugeLine& g = wc.gauges[i];
      const std::string at = gauge_at_line(config_, g);
      std::unique_ptr<GaugeView> view;
      try {
        view = std::make_unique<GaugeView>(planned.module_paths[i], plan.setup_.remote);
      } catch (const BenchError& e) {
        throw BenchError(at + ": " + e.what());
      }
      // The file is opened again to run it: it must still hold the gauge it was checked for.
      if (view->gauge_name() != g.gauge)
        throw BenchError(at + ": " + file_name(planned.module_paths[i]) + " now holds gauge \"" +
                         printable_text(view->gauge_name()) + "\", not \"" + printable_text(g.gauge) + "\"");
      // The size in design units: its own, W with its own aspect, or W x H.
      const int own_width = view->drawer().width(), own_height = view->drawer().height();
      const double width = g.width ? *g.width : own_width;
      const double height = g.height ? *g.height : g.width ? *g.width * double(own_height) / own_width : own_height;
      const int x0 = rounded(g.x * scale), y0 = rounded(g.y * scale);
      const PixelBox box{x0, y0, std::max(1, rounded((g.x + width) * scale) - x0),
                         std::max(1, rounded((g.y + height) * scale) - y0)};
      if (g.x + width <= 0 || g.y + height <= 0 || g.x >= planned.design_width || g.y >= planned.design_height)
        notes_.push_back(at + ": warning: " + printable_text(g.module + "!" + g.gauge) + " at " + std::to_string(g.x) +
                         "," + std::to_string(g.y) + ", " + std::to_string(rounded(width)) + " x " +
                         std::to_string(rounded(height)) + ", lies wholly outside [Window" + two_digits(wc.number) +
                         "]'s " + std::to_string(planned.design_width) + " x " + std::to_string(planned.design_height));
      window.gauges_.emplace_back(g, std::move(view), box);
    }
  }
}

std::vector<std::string> Panel::named_cells() const {
  std::set<std::string> cells;
  for (const PanelWindow& w : windows_)
    for (const PanelGauge& g : w.gauges()) cells.insert(g.view().named_cells().begin(), g.view().named_cells().end());
  return {cells.begin(), cells.end()};
}

std::vector<int32_t> Panel::tokens_read() const {
  std::set<int32_t> tokens;
  for (const PanelWindow& w : windows_)
    for (const PanelGauge& g : w.gauges())
      for (int32_t t : bench::tokens_read(g.view().elements())) tokens.insert(t);
  return {tokens.begin(), tokens.end()};
}

void Panel::apply(const GaugeSettings& settings) {
  const std::vector<std::string> cells = named_cells();
  for (const auto& [name, value] : settings.named)
    if (!std::binary_search(cells.begin(), cells.end(), name))
      throw UsageError("--named " + printable_text(name) + ": no gauge of the panel registers a cell of that name" +
                       did_you_mean(name, cells));
  for (PanelWindow& w : windows_)
    for (PanelGauge& g : w.gauges()) {
      GaugeSettings own = settings;
      const auto& registered = g.view().named_cells();
      std::erase_if(own.named, [&](const auto& n) {
        return std::find(registered.begin(), registered.end(), n.first) == registered.end();
      });
      g.view().apply(own);
    }
}

void Panel::draw(bool night) {
  for (PanelWindow& w : windows_) w.draw(night);
}

void Panel::finish() {
  std::optional<BenchError> first;
  for (PanelWindow& w : windows_)
    for (PanelGauge& g : w.gauges()) {
      try {
        g.view().finish();
      } catch (const BenchError& e) {
        if (!first) first = e;
      }
    }
  if (first) throw *first;
}

}  // namespace bench::cli
