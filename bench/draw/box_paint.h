#pragma once
// A picture painted into a rectangle of another at any size: the panel's gauges at their panel
// size, the window's background stretched to the window.
#include <cairo.h>

namespace bench {

// Paints the whole of `picture` (an image surface) into the rectangle (x, y, width, height) of
// the context's user space, replacing what was there. At the picture's own size it is an exact
// copy; at another it is resampled with Cairo's good filter, which averages the pixels a target
// pixel covers when shrinking (so thin needles and text do not break up) and interpolates when
// growing. The picture's edge pixels are extended, so the rectangle's edges stay opaque.
void paint_into_box(cairo_t* cr, cairo_surface_t* picture, int x, int y, int width, int height);

}  // namespace bench
