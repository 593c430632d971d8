#pragma once
// Paints a bitmap turned and shifted by an affine map straight into an image surface: the same
// picture as Cairo's bilinear (or nearest) filter with the OVER operator gives, within two levels
// of a channel for each axis (16.16 fixed-point sample points, 7-bit interpolation weights, as
// pixman; Cairo rounds its inverse transformation first, so a sample may fall one weight step
// away), in a small share of the pixels, but
// walking only the pixels the turned bitmap can reach and skipping its transparent parts, where
// Cairo's general path costs about a hundred instructions a pixel.
#include <cairo.h>

#include <cstdint>
#include <vector>

#include "bench/draw/detail_boxes.h"
#include "bench/draw/draw_options.h"
#include "bench/draw/pixel_target.h"

namespace bench {

inline constexpr uint8_t mixed_block = 255;

// A bitmap's premultiplied ARGB pixels with a one-pixel transparent border all round, so that
// sampling next to an edge reads zeros instead of testing bounds.
struct TurnedSource {
  int width = 0, height = 0;     // the bitmap's own size
  std::vector<uint32_t> padded;  // (width + 2) x (height + 2), row by row
  // For each padded pixel, the 2 x 2 block it starts: if all four are equal, the number of their
  // value in flat_values (a flat block's pixels interpolate to that value whatever the weights),
  // else mixed_block. A byte a block keeps the map small enough to stay in the cache.
  std::vector<uint8_t> blocks;
  std::vector<uint32_t> flat_values;
  // The value of the commonest flat block (the bitmap's plain ground, or its clear part), and for
  // each block how far the plain blocks around it reach: every block less than that many blocks
  // away on both axes is plain (0 for a block that is not plain; at most 255).
  uint32_t plain_value = 0;
  std::vector<uint8_t> plain_reach;
  // Every pixel of the bitmap is opaque: inside it, a sample never shows what lies beneath.
  bool opaque = false;
  // Disjoint boxes of blocks that hold every inner block that is not plain.
  std::vector<DetailBox> detail;
};

// Copies an ARGB32 image surface into a TurnedSource.
TurnedSource prepare_turned_source(cairo_surface_t* surface);

// Paints `source` with its pixel (0, 0) at the user-space point (x, y), through the context's
// current transformation, inside its clip, with the OVER operator. Returns false, having drawn
// nothing, when the context is not one it can paint into directly (not an ARGB32 image target,
// a group, a device offset, another operator, a clip that is not one pixel-aligned rectangle, a
// transformation that cannot be inverted); the caller then paints with Cairo. With an underlay,
// the underlay is copied into the target first in every case (leaving out what the bitmap covers
// opaquely where it paints).
bool paint_turned(cairo_t* cr, const TurnedSource& source, double x, double y, RotationFilter filter,
                  const Underlay* underlay = nullptr);

}  // namespace bench
