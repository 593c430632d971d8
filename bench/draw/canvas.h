#pragma once
// The picture the bench draws into: an ARGB32 image surface with its context, kept from frame to
// frame, cleared to its ground before each frame.
#include <cairo.h>

#include <cstdint>
#include <string>

#include "bench/draw/cairo_handles.h"
#include "bench/draw/draw_options.h"

namespace bench {

class Canvas {
 public:
  Canvas(int width, int height);
  int width() const { return width_; }
  int height() const { return height_; }
  cairo_surface_t* surface() const { return surface_.get(); }
  cairo_t* context() const { return context_.get(); }

  // Fills the whole canvas with the ground (by default the panel's colour), dimmed at night.
  void clear(bool night, const Ground& ground = {});
  // The pixel at (x, y) as 0xAARRGGBB (premultiplied; every pixel the bench draws is opaque).
  uint32_t pixel(int x, int y) const;
  const unsigned char* data() const;
  size_t byte_size() const;

 private:
  int width_, height_;
  SurfaceHandle surface_;
  ContextHandle context_;
};

}  // namespace bench
