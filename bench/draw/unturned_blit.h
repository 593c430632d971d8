#pragma once
// Paints an image surface unturned at a whole-pixel place straight into an image surface: the
// nearest filter there is a plain copy of each pixel, and the OVER operator copies an opaque pixel
// and leaves the target under a clear one, so this gives Cairo's picture exactly, without Cairo's
// set-up for each paint.
#include <cairo.h>

namespace bench {

// Paints `surface` (ARGB32) with its pixel (0, 0) at the user-space point (x, y), inside the
// context's clip, with the OVER operator. Returns false, having drawn nothing, when the context
// is not one it can paint into directly (see direct_pixels), its transformation is not a move by
// whole pixels, (x, y) is not a whole-pixel place, or the operator is another; the caller then
// paints with Cairo.
bool paint_unturned(cairo_t* cr, cairo_surface_t* surface, double x, double y);

}  // namespace bench
