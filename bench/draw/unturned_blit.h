#pragma once
// Paints an image surface unturned at a whole-pixel place straight into an image surface: the
// nearest filter there is a plain copy of each pixel, and the OVER operator copies an opaque pixel
// and leaves the target under a clear one, so this gives Cairo's picture exactly, without Cairo's
// set-up for each paint. A panel's window is composed the same way: its ground copied and its
// gauges' pictures laid over it.
#include <cairo.h>

#include <span>

namespace bench {

// Paints `surface` (ARGB32) with its pixel (0, 0) at the user-space point (x, y), inside the
// context's clip, with the OVER operator. Returns false, having drawn nothing, when the context
// is not one it can paint into directly (see direct_pixels), its transformation is not a move by
// whole pixels, (x, y) is not a whole-pixel place, or the operator is another; the caller then
// paints with Cairo.
bool paint_unturned(cairo_t* cr, cairo_surface_t* surface, double x, double y);

// A picture (an ARGB32 image surface) with its pixel (0, 0) at the pixel (x, y) of another.
struct PlacedPicture {
  cairo_surface_t* picture;
  int x, y;
};

// Fills `target` (an ARGB32 image surface) with `ground` (an RGB24 one of its size) and lays the
// pictures over it in order, each clipped to the target: the pixels that Cairo's copy of the
// ground (the SOURCE operator, which makes its pixels opaque) and paint_unturned of each picture
// give, but each target pixel worked out and written once, the ground read only where no picture
// covers it opaquely. Returns false, having done nothing, for surfaces of other kinds, formats or
// sizes.
bool compose_unturned(cairo_surface_t* target, cairo_surface_t* ground, std::span<const PlacedPicture> pictures);

}  // namespace bench
