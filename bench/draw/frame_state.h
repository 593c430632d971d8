#pragma once
// What every element drawer is handed for one frame: the Cairo context, the gauge's prepared
// bitmaps and drawing hints, the values shown, the mode, and where the background's pixel
// (0, 0) stands on the canvas (the root static's position).
#include <cairo.h>

#include "panel/element_header.h"

#include "bench/draw/draw_options.h"
#include "bench/draw/drawing_hints.h"
#include "bench/draw/gauge_bitmaps.h"
#include "bench/draw/pixel_target.h"
#include "bench/file/sampled_values.h"

namespace bench {

struct FrameState {
  cairo_t* cr;
  const GaugeBitmaps& bitmaps;
  const DrawingHints& hints;
  const SampledValues& values;
  bool night;
  double origin_x;
  double origin_y;
  RotationFilter filter = RotationFilter::bilinear;
  // Set for the first element of a frame only, when the gauge's fixed layer is still to be
  // copied under it: a turned paint copies it (always) and leaves out what it covers.
  const Underlay* underlay = nullptr;
  // What the gauge's fixed layer lies on.
  Ground ground = {};

  bool dimmed(const ElementHeader& e) const { return night && !(e.image_flags & image_bit2); }
  static bool black_transparent(const ElementHeader& e) { return (e.image_flags & image_bit0) != 0; }
  cairo_filter_t turned_filter() const {
    return filter == RotationFilter::nearest ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR;
  }
  cairo_surface_t* surface(const ElementHeader& e) const {
    return bitmaps.surface(e.bitmap_id, black_transparent(e), dimmed(e));
  }
  const TurnedSource& turned(const ElementHeader& e) const {
    return bitmaps.turned(e.bitmap_id, black_transparent(e), dimmed(e));
  }
};

}  // namespace bench
