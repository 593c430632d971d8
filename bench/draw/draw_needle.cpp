#include "bench/draw/element_drawers.h"
#include "bench/draw/needle_direction.h"

namespace bench {

// The bitmap points along +x from its pivot pixel (second_point); it is turned about that
// pixel, placed on the pivot (position), until +x points the way the dial table gives.
void draw_needle(const FrameState& frame, const NeedleElement& element) {
  const ElementHeader& head = element.head;
  const double angle =
      needle_angle(element.dial_table, element.dial_count, head.position, frame.values.shown(&element.variable));
  cairo_t* cr = frame.cr;
  cairo_save(cr);
  // Pixel centres: the pivot pixel's centre goes onto the pivot's centre.
  cairo_translate(cr, frame.origin_x + head.position.x + 0.5, frame.origin_y + head.position.y + 0.5);
  cairo_rotate(cr, angle);
  cairo_translate(cr, -(head.second_point.x + 0.5), -(head.second_point.y + 0.5));
  paint_turned_at(frame, head, 0, 0);
  cairo_restore(cr);
}

}  // namespace bench
