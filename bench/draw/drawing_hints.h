#pragma once
// What the bench needs to know about a gauge's drawing that its records do not say: the window
// through which a moving image is seen and the span of its strip that the value range covers,
// and the rectangle a sprite is clipped to. One table of the bench holds them, each row for the
// elements whose decoded records (kind, bitmap and its size, range) it was made for, with its
// numbers from the gauge's geometry in gauges/; a module never carries these.
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "bench/file/element_tree.h"

namespace bench {

struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;  // in the background bitmap's pixels
};

// The strip columns (or rows) at which the axis's lower and upper range ends stand.
struct StripSpan {
  double at_min = 0.0;
  double at_max = 0.0;
};

struct DrawingHints {
  // Moving image: the window's size at the element's position; unset, the window is the bitmap.
  std::optional<int> window_width, window_height;
  std::optional<StripSpan> x_span, y_span;  // unset: the whole bitmap's width or height
  // Sprite: the part of the gauge it is drawn in; unset, the whole gauge.
  std::optional<PixelRect> sprite_clip;

  bool empty() const { return !window_width && !window_height && !x_span && !y_span && !sprite_clip; }
};

// The width and height of the module's bitmap of an identifier, or nothing if it has none.
using BitmapSizeOf = std::function<std::optional<std::pair<int, int>>(int32_t id)>;

// The hints for a gauge's elements (parent before children, the root first); a gauge none of
// whose elements the table knows gets the defaults above.
DrawingHints drawing_hints_for(const std::vector<ElementNode>& elements, const BitmapSizeOf& size_of);

}  // namespace bench
