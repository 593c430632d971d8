#pragma once
// Captions the command line writes on its pictures (contact-sheet frames, panel gauges).
#include <cairo.h>

#include <string>

namespace bench::cli {

// Draws `text` centred in the box, light grey on whatever is there, in a sans-serif face.
void draw_caption(cairo_t* cr, const std::string& text, double left, double top, double width, double height);

}  // namespace bench::cli
