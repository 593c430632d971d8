#pragma once
// What the bench needs to know about a gauge's drawing that its records do not say: the window
// through which a moving image is seen and the span of its strip that the value range covers,
// and the rectangle a sprite is clipped to. Keyed by gauge name; a module never carries these.
#include <optional>
#include <string>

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
};

// The hints for a gauge; a gauge the bench has none for gets the defaults above.
DrawingHints drawing_hints_for(const std::string& gauge_name);

}  // namespace bench
