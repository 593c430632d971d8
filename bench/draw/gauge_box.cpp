/*
 * Draws an amber outline, a translucent dark one just inside it, and a filled tab with the label
 * over the existing picture.
 */
#include "bench/draw/gauge_box.h"

#include <algorithm>

namespace bench {

void paint_gauge_box(cairo_t* cr, int x, int y, int width, int height, const std::string& label) {
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  // A light line with a dark one inside it shows on any background.
  cairo_set_line_width(cr, 1);
  // A stroke is centred on its path, so the half pixel makes it cover whole pixels: a box 100 wide
  // at 0 runs from 0.5 to 99.5 and fills columns 0 to 99. The max keeps tiny boxes from negative
  // sizes.
  cairo_rectangle(cr, x + 0.5, y + 0.5, std::max(0, width - 1), std::max(0, height - 1));
  cairo_set_source_rgba(cr, 1.0, 0.69, 0.13, 1.0);
  cairo_stroke(cr);
  cairo_rectangle(cr, x + 1.5, y + 1.5, std::max(0, width - 3), std::max(0, height - 3));
  cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
  cairo_stroke(cr);
  cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 12);
  cairo_text_extents_t text;
  cairo_text_extents(cr, label.c_str(), &text);
  const double tab_width = text.x_advance + 8, tab_height = 16;
  cairo_rectangle(cr, x, y, tab_width, tab_height);
  cairo_set_source_rgba(cr, 1.0, 0.69, 0.13, 1.0);
  cairo_fill(cr);
  cairo_move_to(cr, x + 4, y + 12);
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  cairo_show_text(cr, label.c_str());
  cairo_restore(cr);
}

}  // namespace bench
