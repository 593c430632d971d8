#pragma once
// The bitmaps a gauge's elements name, decoded from the module file when the gauge is installed,
// and converted to Cairo surfaces once each, when first drawn: for each bitmap a day and a night
// (dimmed) copy, each with the colour (0, 0, 0) opaque and transparent, so that drawing a frame
// decodes nothing; the bitmaps of needles and sprites also as sources for the bench's own turned
// blit. A frame by day uses one of the four copies of most bitmaps, so the others are not made.
// Drawing with one GaugeBitmaps is for one thread at a time (as with the drawer's fixed layer).
#include <cairo.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "bench/draw/cairo_handles.h"
#include "bench/draw/turned_blit.h"
#include "bench/file/dib_image.h"
#include "bench/file/element_tree.h"
#include "bench/file/module_file.h"

namespace bench {

// Converts decoded palette pixels to an ARGB32 surface.
SurfaceHandle surface_from_dib(const DibImage& image, bool black_transparent, bool dimmed);

class GaugeBitmaps {
 public:
  // Decodes every bitmap that an element names; throws BenchError naming a bitmap that is
  // missing or cannot be decoded.
  GaugeBitmaps(const ModuleFile& file, const std::vector<ElementNode>& elements);

  // The surface to paint for a bitmap; throws BenchError if the bitmap was not prepared.
  cairo_surface_t* surface(int32_t id, bool black_transparent, bool dimmed) const;
  // The same pixels prepared for paint_turned; throws BenchError for a bitmap no needle or sprite names.
  const TurnedSource& turned(int32_t id, bool black_transparent, bool dimmed) const;
  int width(int32_t id) const;
  int height(int32_t id) const;
  const DibImage& image(int32_t id) const;

 private:
  struct Prepared {
    DibImage image;
    mutable std::array<SurfaceHandle, 4> surfaces;              // index: transparent * 2 + dimmed
    mutable std::array<std::optional<TurnedSource>, 4> turned;  // the same, for a needle's or a sprite's
    bool is_turned = false;
  };
  const Prepared& prepared(int32_t id) const;
  std::map<int32_t, Prepared> bitmaps_;
};

}  // namespace bench
