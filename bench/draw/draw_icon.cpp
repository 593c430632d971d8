#include "bench/draw/element_drawers.h"

namespace bench {

// An icon is its whole bitmap at its position; its variable does not move it.
void draw_icon(const FrameState& frame, const IconElement& element) {
  const ElementHeader& head = element.head;
  cairo_save(frame.cr);
  paint_surface_at(frame.cr, frame.surface(head), frame.origin_x + head.position.x, frame.origin_y + head.position.y,
                   CAIRO_FILTER_NEAREST);
  cairo_restore(frame.cr);
}

}  // namespace bench
