#pragma once
// What a command that draws frames from changing values draws them with: one gauge at its own
// size, or the windows of a panel, each a picture of its own. play takes either and is otherwise
// the same.
#include <cairo.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/view/command_values.h"
#include "bench/view/panel.h"

namespace bench::cli {

class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // How many pictures a row gives: 1 for a gauge, one per window for a panel.
  virtual size_t pictures() const = 0;
  // The named cells that some gauge registers.
  virtual std::vector<std::string> named_cells() const = 0;
  // The tokens that some element reads.
  virtual std::vector<int32_t> tokens_read() const = 0;
  // Sets the values and runs one step of every gauge.
  virtual void apply(const GaugeSettings& settings) = 0;
  // The same in two halves: send_apply() hands every host its settings and step, receive_apply()
  // takes what they report. In between, the pictures of the steps before may still be drawn, so
  // that the hosts compute the next row while this one is drawn.
  virtual void send_apply(const GaugeSettings& settings) = 0;
  virtual void receive_apply() = 0;
  // The size of picture `picture`, in pixels.
  virtual int width(size_t picture) const = 0;
  virtual int height(size_t picture) const = 0;
  // Draws picture `picture` of the last step onto `target`, an ARGB32 image surface of the
  // picture's size, every pixel of which it covers, whatever the surface held.
  virtual void draw(size_t picture, bool night, cairo_surface_t* target) = 0;
  // Ends every gauge in its host (GaugeView::finish) in two halves, so that the hosts end while
  // the last frames are encoded: begin_finish() asks them, await_finish() waits for them and
  // throws BenchError for a fault or a hang there.
  virtual void begin_finish() = 0;
  virtual void await_finish() = 0;
};

// One gauge from its module file, on the ground given.
std::unique_ptr<FrameSource> gauge_frames(const std::string& module_path, const Ground& ground = {});
// The windows of a panel, in the panel's order.
std::unique_ptr<FrameSource> panel_frames(std::unique_ptr<Panel> panel);

}  // namespace bench::cli
