/*
 * Clips to the target rectangle, then moves and scales the context so that the picture's own pixel
 * grid fills it, and finally restores the caller's state.
 */
#include "bench/draw/box_paint.h"

namespace bench {

void paint_into_box(cairo_t* cr, cairo_surface_t* picture, int x, int y, int width, int height, BoxPaint mode) {
  const int own_width = cairo_image_surface_get_width(picture);
  const int own_height = cairo_image_surface_get_height(picture);
  // Nothing is drawn for an empty side: the picture's sides are divisors below, and a zero scale
  // would put the context into an error state.
  if (width <= 0 || height <= 0 || own_width <= 0 || own_height <= 0) return;
  cairo_save(cr);
  cairo_set_operator(cr, mode == BoxPaint::replace ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
  cairo_rectangle(cr, x, y, width, height);
  cairo_clip(cr);
  cairo_translate(cr, x, y);
  const bool own_size = width == own_width && height == own_height;
  if (!own_size) cairo_scale(cr, double(width) / own_width, double(height) / own_height);
  cairo_set_source_surface(cr, picture, 0, 0);
  cairo_pattern_t* source = cairo_get_source(cr);
  cairo_pattern_set_filter(source, own_size ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
  cairo_pattern_set_extend(source, CAIRO_EXTEND_PAD);
  cairo_paint(cr);
  cairo_restore(cr);
}

}  // namespace bench
