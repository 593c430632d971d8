#include "bench/cli/draw_caption.h"

namespace bench::cli {

void draw_caption(cairo_t* cr, const std::string& text, double left, double top, double width, double height) {
  cairo_save(cr);
  cairo_rectangle(cr, left, top, width, height);
  cairo_clip(cr);
  cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  // A caption wider than its frame is set smaller, in whole sizes as the hinted face goes, rather
  // than cut at both ends.
  cairo_text_extents_t extents;
  for (int size = 15;; --size) {
    cairo_set_font_size(cr, size);
    cairo_text_extents(cr, text.c_str(), &extents);
    if (extents.x_advance <= width - 4 || size <= 9) break;
  }
  cairo_font_extents_t font;
  cairo_font_extents(cr, &font);
  cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
  cairo_move_to(cr, left + (width - extents.x_advance) / 2,
                top + (height - font.ascent - font.descent) / 2 + font.ascent);
  cairo_show_text(cr, text.c_str());
  cairo_restore(cr);
}

}  // namespace bench::cli
