#pragma once
// One gauge as the command line shows it: its session, its drawer and a canvas of its size.
#include <memory>
#include <string>

#include "../core/gauge_session.h"
#include "../draw/canvas.h"
#include "../draw/gauge_drawer.h"
#include "command_line.h"

namespace bench::cli {

class GaugeView {
 public:
  explicit GaugeView(const std::string& module_path);

  GaugeSession& session() { return *session_; }
  const GaugeDrawer& drawer() const { return *drawer_; }
  Canvas& canvas() { return *canvas_; }

  // Sets the variables and named cells, then runs one step (update, sampling, texts).
  // Throws BenchError for a named cell the gauge does not register.
  void apply(const GaugeSettings& settings);
  // Draws the last step's values onto the canvas.
  void render(bool night);

 private:
  std::unique_ptr<GaugeSession> session_;
  std::unique_ptr<GaugeDrawer> drawer_;
  std::unique_ptr<Canvas> canvas_;
};

// The file name of a module as the native build makes it ("Dravel" gives "Dravel.so").
std::string native_module_file(const std::string& module_name);
// Where the modules are built beside this program: ../modules from the program's directory.
std::string default_module_dir();

}  // namespace bench::cli
