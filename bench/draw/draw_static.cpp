/*
 * Paints whole bitmaps for the element drawers, trying the bench's own blits first and leaving to
 * Cairo what they decline.
 */
#include "bench/draw/element_drawers.h"
#include "bench/draw/unturned_blit.h"

namespace bench {

void paint_surface_at(cairo_t* cr, cairo_surface_t* surface, double x, double y, cairo_filter_t filter) {
  if (filter == CAIRO_FILTER_NEAREST && paint_unturned(cr, surface, x, y)) return;
  cairo_set_source_surface(cr, surface, x, y);
  cairo_pattern_set_filter(cairo_get_source(cr), filter);
  cairo_paint(cr);
}

void paint_turned_at(const FrameState& frame, const ElementHeader& e, double x, double y) {
  // Only this call receives the underlay; the Cairo path paints over whatever the target then
  // holds.
  if (!paint_turned(frame.cr, frame.turned(e), x, y, frame.filter, frame.underlay))
    paint_surface_at(frame.cr, frame.surface(e), x, y, frame.turned_filter());
}

void draw_static(const FrameState& frame, const StaticElement& element, bool is_root) {
  const ElementHeader& head = element.head;
  // The origin already is the root's position, so adding it again would shift the root twice: at
  // position 10 it would land on 20.
  const double x = frame.origin_x + (is_root ? 0 : head.position.x);
  const double y = frame.origin_y + (is_root ? 0 : head.position.y);
  cairo_save(frame.cr);
  paint_surface_at(frame.cr, frame.surface(head), x, y, CAIRO_FILTER_NEAREST);
  cairo_restore(frame.cr);
}

}  // namespace bench
