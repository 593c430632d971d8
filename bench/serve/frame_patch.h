#pragma once
// The part of a gauge's picture that changed from one frame to the next, so that the live view
// encodes and sends only that rectangle: a needle's sweep, the flight display's screen. The
// surfaces are the live view's copies of drawn pictures, whose pixels are current (nothing is
// pending to flush) and never written again, so that any number of threads may read them.
#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bench::serve {

struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
};

// The smallest rectangle that holds every pixel in which two ARGB32 surfaces of one size differ;
// the whole picture when there is no earlier one (null) or its size differs.
PixelRect changed_rect(cairo_surface_t* earlier, cairo_surface_t* later);

// The smallest rectangle holding both.
PixelRect united(const PixelRect& a, const PixelRect& b);

// The rectangle of the surface as PNG, as encode_png writes a whole picture.
std::string encode_png_rect(cairo_surface_t* surface, const PixelRect& rect);

}  // namespace bench::serve
