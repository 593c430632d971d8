/*
 * Puts a single gauge and a whole panel behind one interface, so that a caller steps, draws and
 * ends either in the same way. Each adapter owns its source, forwards the calls and keeps no step
 * state of its own, so the order of calls is the source's: a step is sent, then received, then
 * drawn, and an end is asked for before it is awaited.
 */
#include "bench/view/frame_source.h"

#include "bench/view/token_table.h"

namespace bench::cli {

namespace {

class GaugeFrames : public FrameSource {
 public:
  // This GaugeView constructor waits for the install, so the drawer, and with it the picture's
  // size, exists once the adapter is built.
  GaugeFrames(const std::string& path, const Ground& ground) : view_(path), ground_(ground) {}
  size_t pictures() const override { return 1; }
  std::vector<std::string> named_cells() const override { return view_.named_cells(); }
  // The qualifier picks the free function; the bare name would find this member instead.
  std::vector<int32_t> tokens_read() const override { return bench::tokens_read(view_.elements()); }
  void apply(const GaugeSettings& settings) override { view_.apply(settings); }
  void send_apply(const GaugeSettings& settings) override { view_.send_apply(settings); }
  void receive_apply() override { view_.receive_apply(); }
  int width(size_t) const override { return view_.drawer().width(); }
  int height(size_t) const override { return view_.drawer().height(); }
  // Draws straight onto the target, so the view's own canvas is not touched.
  void draw(size_t, bool night, cairo_surface_t* target) override { view_.render_onto(target, night, ground_); }
  void begin_finish() override { view_.begin_finish(); }
  void await_finish() override { view_.await_finish(); }

 private:
  GaugeView view_;
  Ground ground_;
};

class PanelFrames : public FrameSource {
 public:
  explicit PanelFrames(std::unique_ptr<Panel> panel) : panel_(std::move(panel)) {}
  size_t pictures() const override { return panel_->windows().size(); }
  std::vector<std::string> named_cells() const override { return panel_->named_cells(); }
  std::vector<int32_t> tokens_read() const override { return panel_->tokens_read(); }
  void apply(const GaugeSettings& settings) override { panel_->apply(settings); }
  void send_apply(const GaugeSettings& settings) override { panel_->send_apply(settings); }
  void receive_apply() override { panel_->receive_apply(); }
  // at() throws std::out_of_range for an index that is not below pictures().
  int width(size_t picture) const override { return panel_->windows().at(picture).width(); }
  int height(size_t picture) const override { return panel_->windows().at(picture).height(); }
  void draw(size_t picture, bool night, cairo_surface_t* target) override {
    panel_->windows().at(picture).draw_onto(target, night);
  }
  void begin_finish() override { panel_->begin_finish(); }
  void await_finish() override { panel_->await_finish(); }

 private:
  std::unique_ptr<Panel> panel_;
};

}  // namespace

std::unique_ptr<FrameSource> gauge_frames(const std::string& module_path, const Ground& ground) {
  return std::make_unique<GaugeFrames>(module_path, ground);
}

std::unique_ptr<FrameSource> panel_frames(std::unique_ptr<Panel> panel) {
  return std::make_unique<PanelFrames>(std::move(panel));
}

}  // namespace bench::cli
