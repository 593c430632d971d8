#pragma once
// One gauge as the command line shows it. The records are decoded from the module file without
// running it (decode_gauge); the module runs in a gauge host process (RemoteGauge: natively, or
// under Wine for a PE module); each step's report from the host (image flags, values sampled and
// shown, texts) is written onto the decoded records, which the drawer draws natively with the
// bitmaps read from the same file.
#include <memory>
#include <string>
#include <vector>

#include "bench/draw/canvas.h"
#include "bench/draw/gauge_drawer.h"
#include "bench/file/decoded_gauge.h"
#include "bench/runner/opened_module.h"
#include "bench/runner/remote_gauge.h"
#include "bench/view/command_values.h"

namespace bench::cli {

class GaugeView {
 public:
  // Opens, checks and decodes the module, starts its host and installs the gauge. Throws
  // BenchError with a one-line message.
  explicit GaugeView(const std::string& module_path, const RemoteOptions& options = {});
  // The same in two steps, for a caller that starts several gauges at once: the first starts the
  // host; await_start() prepares the drawing while the host boots, then waits for the gauge's
  // install, with the errors the constructor would throw. Nothing else may be asked of the view
  // in between.
  struct StartOnly {};
  static constexpr StartOnly start_only{};
  GaugeView(const std::string& module_path, const RemoteOptions& options, StartOnly);
  void await_start();
  // The drawer holds references into the decoded records: a view stays where it was made.
  GaugeView(const GaugeView&) = delete;
  GaugeView& operator=(const GaugeView&) = delete;

  const std::string& module_path() const { return module_->path(); }
  const ModuleFile& file() const { return module_->file(); }
  const DecodedGauge& decoded() const { return decoded_; }
  const std::vector<ElementNode>& elements() const { return decoded_.elements(); }
  const std::string& gauge_name() const { return remote_->gauge_name(); }
  const std::vector<std::string>& named_cells() const { return remote_->named_cells(); }
  bool runs_under_wine() const { return remote_->runs_under_wine(); }
  // The gauge host's process, and whether it has ended (asked without waiting), for a view that
  // watches whether it still runs.
  pid_t host_process() const { return remote_->host_process(); }
  bool host_ended() { return remote_->host_ended(); }
  const GaugeDrawer& drawer() const { return *drawer_; }
  Canvas& canvas() { return *canvas_; }

  // Sets the variables and named cells, then runs one step (update, sampling, texts) in the host.
  // Throws BenchError for a named cell the gauge does not register, or what the host reports.
  void apply(const GaugeSettings& settings);
  // The same in two halves, for a panel that steps all its gauges at once: send_apply() checks
  // and sends the settings and the step, receive_apply() reads what the host reports.
  void send_apply(const GaugeSettings& settings);
  void receive_apply();
  // The last step's values, keyed by the decoded records' variables.
  const SampledValues& values() const { return values_; }
  // The value of a named cell after the last step.
  const std::map<std::string, int32_t>& named_values() const { return remote_->frame().named_cells; }
  // Draws the last step onto the canvas, on the ground given (by default the bench's panel colour).
  void render(bool night, const Ground& ground = {});
  // The same onto another ARGB32 image surface of the canvas's size, every pixel of it.
  void render_onto(cairo_surface_t* target, bool night, const Ground& ground = {});
  // Ends the gauge in its host (gauge_kill, module_deinit, the module unloaded) and the host;
  // throws BenchError for a fault or a hang there. A view that is not finished has its host
  // killed when it goes, without the module's teardown.
  void finish();
  // The same in two halves, for a caller that ends several gauges at once: begin_finish() asks
  // the host, await_finish() waits for its end. Errors as finish's, from either.
  void begin_finish();
  void await_finish();

 private:
  void check_elements_match() const;
  // UsageError for a named cell the gauge does not register.
  void check_named(const GaugeSettings& settings) const;
  void take_frame(const RemoteFrame& frame);

  std::unique_ptr<OpenedModule> module_;
  DecodedGauge decoded_;
  std::unique_ptr<RemoteGauge> remote_;
  std::map<const ElementHeader*, std::vector<char>> text_buffers_;
  SampledValues values_;
  std::unique_ptr<GaugeDrawer> drawer_;
  std::unique_ptr<Canvas> canvas_;
};

// The module's file in a folder: the shipped name (Dravel.dll, Kestrune.dll, Ombrisk.gau) if
// present, else the native twin (Dravel.so); empty if neither is there.
std::string module_file_in(const std::string& dir, const std::string& module_name);
// Where the panel finds its modules: the win32 build's modules folder beside this program's
// build (../../win32/modules) if it holds a module, else the native ../modules.
std::string default_module_dir();

}  // namespace bench::cli
