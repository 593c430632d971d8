#include "bench/draw/element_drawers.h"

namespace bench {

namespace {

// The text flags are read as the platform's text-drawing flags: bit 0 centres the line across
// the box, bit 1 sets it against the right edge, bit 2 centres it from top to bottom, bit 3
// sets it on the bottom edge; otherwise it stands at the top left.
constexpr uint32_t text_centre = 0x1;
constexpr uint32_t text_right = 0x2;
constexpr uint32_t text_middle = 0x4;
constexpr uint32_t text_bottom = 0x8;

}  // namespace

void draw_string(const FrameState& frame, const StringElement& element, const TextLayout& layout) {
  const ElementHeader& head = element.head;
  const std::string text = element_text(element);
  if (text.empty()) return;
  cairo_t* cr = frame.cr;
  const double left = frame.origin_x + head.position.x;
  const double top = frame.origin_y + head.position.y;
  const double width = element.box_size[0];
  const double height = element.box_size[1];
  cairo_save(cr);
  cairo_rectangle(cr, left, top, width, height);
  cairo_clip(cr);
  cairo_set_font_face(cr, layout.face.face.get());
  cairo_set_font_size(cr, layout.font_size);
  const TextColour colour = text_colour_of(element.text_colour, frame.dimmed(head));
  cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
  cairo_font_extents_t font;
  cairo_font_extents(cr, &font);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text.c_str(), &extents);
  double x = left;
  if (element.text_flags & text_centre) {
    x = left + (width - extents.x_advance) / 2;
  } else if (element.text_flags & text_right) {
    x = left + width - extents.x_advance;
  }
  const double line = font.ascent + font.descent;
  double baseline = top + font.ascent;
  if (element.text_flags & text_middle) {
    baseline = top + (height - line) / 2 + font.ascent;
  } else if (element.text_flags & text_bottom) {
    baseline = top + height - font.descent;
  }
  cairo_move_to(cr, x, baseline);
  cairo_show_text(cr, text.c_str());
  cairo_restore(cr);
}

}  // namespace bench
