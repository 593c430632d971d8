#pragma once
// The part of a gauge's picture that stays the same from frame to frame: the panel's colour under
// the gauge and the static and icon bitmaps that come first in the drawing order, composed once
// into an opaque picture for each combination of their image flags and the night mode. A frame
// starts with one copy of it instead of painting each of those bitmaps again; a change of a
// flag (an element hidden or shown) picks, or composes, the layer for the new flags.
#include <cairo.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "bench/draw/cairo_handles.h"
#include "bench/draw/frame_state.h"
#include "bench/draw/pixel_target.h"
#include "bench/file/element_tree.h"

namespace bench {

// Fills the whole of a context's target with the panel's colour, dimmed at night.
void paint_panel_colour(cairo_t* cr, bool night);

// How many elements from the start of the drawing order are statics or icons: what never moves.
size_t leading_fixed_elements(const std::vector<ElementNode>& elements);

class StaticLayer {
 public:
  StaticLayer(int width, int height) : width_(width), height_(height) {}

  // Covers the gauge's rectangle, (0, 0) to (width, height) of the frame's user space, with the
  // layer for the flags the leading elements hold now, as though the panel colour had been painted
  // there and those elements drawn over it.
  void paint(const FrameState& frame, std::span<const ElementNode> leading) const;

  // The same layer as pixels to copy by hand, where the frame's target takes them so (an ARGB32
  // image whose pixels the frame's user space meets by whole pixels, clipped to one rectangle):
  // the first thing drawn may then copy it itself and leave out what it covers. Valid until the
  // layer is asked for again.
  std::optional<Underlay> underlay(const FrameState& frame, std::span<const ElementNode> leading) const;

 private:
  struct Entry {
    bool night;
    std::vector<uint32_t> flags;
    SurfaceHandle surface;
  };
  const Entry& entry_for(const FrameState& frame, std::span<const ElementNode> leading) const;

  int width_, height_;
  mutable std::vector<Entry> entries_;
};

}  // namespace bench
