/*
 * Ties a gauge's session, drawer and canvas together, so that apply() computes the values render()
 * then draws, and works out where module files lie.
 */
#include "gauge_view.h"

#include <unistd.h>

#include <climits>

namespace bench::cli {

// The drawer is built from the session and the canvas from the drawer's size, so the members must
// stay declared in this order.
GaugeView::GaugeView(const std::string& module_path)
    : session_(std::make_unique<GaugeSession>(module_path)),
      drawer_(std::make_unique<GaugeDrawer>(*session_)),
      canvas_(std::make_unique<Canvas>(drawer_->width(), drawer_->height())) {}

void GaugeView::apply(const GaugeSettings& settings) {
  session_->variables = settings.variables;
  for (const auto& [name, value] : settings.named) session_->host().set_named(name, value);
  session_->step();
}

void GaugeView::render(bool night) {
  canvas_->clear(night);
  drawer_->draw(canvas_->context(), session_->values(), DrawOptions{.night = night});
}

std::string native_module_file(const std::string& module_name) { return module_name + ".so"; }

std::string default_module_dir() {
  char buffer[PATH_MAX];
  // readlink adds no terminator, so the string is built from the count n: "/opt/b/bin/gauge-bench"
  // gives "/opt/b/bin/../modules".
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "modules";
  std::string exe(buffer, static_cast<size_t>(n));
  const size_t slash = exe.find_last_of('/');
  const std::string bin = slash == std::string::npos ? "." : exe.substr(0, slash);
  return bin + "/../modules";
}

}  // namespace bench::cli
