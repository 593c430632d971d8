#pragma once
// Drawing straight into a context's pixels, for the copies and blits that are much faster done by
// hand than through Cairo's general paths, where that gives what Cairo would draw.
#include <cairo.h>

namespace bench {

struct DeviceRect {
  int x0, y0, x1, y1;  // device pixels x0 <= x < x1, y0 <= y < y1
};

struct PixelTarget {
  unsigned char* data;  // row 0, pixel 0
  int stride, width, height;
  DeviceRect clip;  // within the surface
};

// The pixels of the context's target, flushed, when the context draws straight into them: an
// ARGB32 image surface, no group, no device offset, no error, and a clip that is one
// pixel-aligned rectangle (or nothing at all). Otherwise false, and the caller draws with Cairo.
// Whoever writes the pixels marks the rectangle dirty.
bool direct_pixels(cairo_t* cr, PixelTarget* target);

// Where the user-space point (x, y) lands in device pixels, when the context's user space is the
// device's moved by whole pixels and the point is a whole-pixel place; otherwise false.
bool whole_pixel_place(cairo_t* cr, double x, double y, int* left, int* top);

// The part of the rectangle of width x height pixels at (left, top) that lies inside `clip`
// (all zeros when none does).
DeviceRect clipped_rect(const DeviceRect& clip, int left, int top, int width, int height);

// A picture to be copied into a target before anything else is drawn there (a gauge's fixed
// layer): its pixels go to the target's rectangle `rect`, the picture's pixel (0, 0) landing on
// the target's (left, top). Whoever paints over part of it opaquely may leave that part uncopied.
struct Underlay {
  cairo_surface_t* surface;  // the target, to be marked dirty
  unsigned char* to;
  int to_stride;
  const unsigned char* from;
  int from_stride;
  DeviceRect rect;
  int left, top;
};

// Copies the pixels x0 <= x < x1 of row y of the underlay, as far as they lie in its rectangle.
void copy_underlay_row(const Underlay& underlay, int y, int x0, int x1);
// Copies its rows y0 <= y < y1, as far as they lie in its rectangle.
void copy_underlay_rows(const Underlay& underlay, int y0, int y1);
// Copies all of it, and marks it dirty.
void copy_underlay(const Underlay& underlay);

}  // namespace bench
