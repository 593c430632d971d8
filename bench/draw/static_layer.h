#pragma once
// The part of a gauge's picture that stays the same from frame to frame: the ground under the
// gauge and the static and icon bitmaps that come first in the drawing order, composed once into
// a picture for each combination of their image flags, the night mode and the ground (opaque on a
// colour; on no ground, clear wherever the bitmaps' key colour is). A frame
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

// Fills the whole of a context's target with the ground, dimmed at night; no ground clears it.
void paint_ground(cairo_t* cr, const Ground& ground, bool night);

// How many elements from the start of the drawing order are statics or icons: what never moves.
size_t leading_fixed_elements(const std::vector<ElementNode>& elements);

class StaticLayer {
 public:
  StaticLayer(int width, int height) : width_(width), height_(height) {}

  // Covers the gauge's rectangle, (0, 0) to (width, height) of the frame's user space, with the
  // layer for the flags the leading elements hold now, as though the ground had been painted there
  // and those elements drawn over it.
  void paint(const FrameState& frame, std::span<const ElementNode> leading) const;

  // The same layer as pixels to copy by hand, where the frame's target takes them so (an ARGB32
  // image whose pixels the frame's user space meets by whole pixels, clipped to one rectangle):
  // the first thing drawn may then copy it itself and leave out what it covers. Valid until the
  // layer is asked for again.
  std::optional<Underlay> underlay(const FrameState& frame, std::span<const ElementNode> leading) const;

 private:
  struct Entry {
    bool night;
    Ground ground;
    std::vector<uint32_t> flags;
    SurfaceHandle surface;
  };
  const Entry& entry_for(const FrameState& frame, std::span<const ElementNode> leading) const;

  int width_, height_;
  mutable std::vector<Entry> entries_;
};

}  // namespace bench
