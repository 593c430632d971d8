#include <cmath>

#include "bench/draw/element_drawers.h"

namespace bench {

namespace {

// Where on the strip a value stands: the axis's range mapped linearly onto the span, held at
// the span's ends outside the range. A range of no width (an axis without a variable) keeps
// the strip at the span's start.
double strip_place(double value, double range_min, double range_max, StripSpan span) {
  if (!(range_max != range_min)) return span.at_min;
  double t = (value - range_min) / (range_max - range_min);
  if (!(t > 0)) t = 0;  // also a value that is not a number
  if (t > 1) t = 1;
  return span.at_min + t * (span.at_max - span.at_min);
}

}  // namespace

// The strip is seen through a window at the element's position; the strip column (and row) of
// the value stands at the window's centre. An axis whose range has no width does not move the
// strip along it: the strip's first column (or row) stays at the window's edge.
void draw_moving(const FrameState& frame, const MovingElement& element) {
  const ElementHeader& head = element.head;
  const int strip_width = frame.bitmaps.width(head.bitmap_id);
  const int strip_height = frame.bitmaps.height(head.bitmap_id);
  const int window_width = frame.hints.window_width.value_or(strip_width);
  const int window_height = frame.hints.window_height.value_or(strip_height);
  const double left = frame.origin_x + head.position.x;
  const double top = frame.origin_y + head.position.y;

  double strip_x = left;
  if (element.x_max != element.x_min) {
    const StripSpan span = frame.hints.x_span.value_or(StripSpan{0, static_cast<double>(strip_width)});
    const double column = strip_place(frame.values.shown(&element.x_variable), element.x_min, element.x_max, span);
    strip_x = left + window_width / 2.0 - column;
  }
  double strip_y = top;
  if (element.y_max != element.y_min) {
    const StripSpan span = frame.hints.y_span.value_or(StripSpan{0, static_cast<double>(strip_height)});
    const double row = strip_place(frame.values.shown(&element.y_variable), element.y_min, element.y_max, span);
    strip_y = top + window_height / 2.0 - row;
  }
  cairo_t* cr = frame.cr;
  cairo_save(cr);
  cairo_rectangle(cr, left, top, window_width, window_height);
  cairo_clip(cr);
  // Whole pixels, so that the strip's marks and labels stay sharp as it slides.
  paint_surface_at(cr, frame.surface(head), std::round(strip_x), std::round(strip_y), CAIRO_FILTER_NEAREST);
  cairo_restore(cr);
}

}  // namespace bench
