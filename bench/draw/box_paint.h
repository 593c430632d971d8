#pragma once
// A picture painted into a rectangle of another at any size: the panel's gauges at their panel
// size over the window, the window's background stretched to the window.
#include <cairo.h>

namespace bench {

// Whether the picture replaces what lies in the rectangle (a background) or is laid over it,
// its transparent pixels showing what lies beneath (a gauge on a window, as the host composes).
enum class BoxPaint { replace, over };

// Paints the whole of `picture` (an image surface) into the rectangle (x, y, width, height) of
// the context's user space. At the picture's own size it is an exact copy; at another it is
// resampled with Cairo's good filter, which averages the pixels a target pixel covers when
// shrinking (so thin needles and text do not break up) and interpolates when growing, in
// premultiplied colour, so that a transparent part's edge becomes an edge of partial alpha, not
// a fringe of some colour. The picture's edge pixels are extended to the rectangle's edges, which
// stay as sharp (and, for an opaque picture, as opaque) as the picture's own.
void paint_into_box(cairo_t* cr, cairo_surface_t* picture, int x, int y, int width, int height,
                    BoxPaint mode = BoxPaint::replace);

}  // namespace bench
