#pragma once
// The points and boxes a gauge's records give, each with the bitmap in whose pixels it is
// measured: a needle's pivot and dial points, a readout's box, a sprite's place and turning
// point are in the background's pixels; a needle's pivot pixel in its own bitmap's; the root's
// position places the whole gauge on its canvas and lies in no bitmap. info names these frames,
// bitmaps writes them beside the art, and check holds each point inside its bitmap.
#include <cstdint>
#include <string>
#include <vector>

#include "panel/element_header.h"

#include "bench/file/element_tree.h"

namespace bench {

struct MeasuredPoint {
  std::string element;            // the element's path
  std::string field;              // the record field: "position", "second_point", "dial_table[2]", "needle_point"
  std::string meaning;            // what the point is: "pivot", "pivot pixel", "dial point for 2500", "readout box"
  int32_t bitmap_id = no_bitmap;  // the bitmap in whose pixels it is measured; no_bitmap: the gauge's canvas
  int32_t x = 0, y = 0;
  int32_t width = 0, height = 0;  // a box of this size at (x, y), for a readout
  // The bitmap whose top-left pixel stands at the point, at rest (a static, an icon, a sprite),
  // or no_bitmap.
  int32_t placed_bitmap = no_bitmap;
  // Whether the host relies on the point lying inside its bitmap. A needle's needle_point is no
  // module's and no host's guide: Ombrisk's lies outside its needle, as the module carries it.
  bool bound = true;

  bool is_box() const { return width != 0 || height != 0; }
};

// Every point of every element, parent before children, each element's in record order. The
// background is the root's bitmap.
std::vector<MeasuredPoint> measured_points(const std::vector<ElementNode>& elements);

// The frame of a point as messages name it: "bitmap 0x1000" or "the gauge's canvas".
std::string frame_name(int32_t bitmap_id);

// A bitmap identifier as every message shows it: "0x1000".
std::string bitmap_name(int32_t bitmap_id);

}  // namespace bench
