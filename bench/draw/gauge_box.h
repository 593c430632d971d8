#pragma once
// A gauge's box drawn over a window's picture, to see a layout: the box's outline and its label
// ("gauge02") in a tab at its top-left corner.
#include <cairo.h>

#include <string>

namespace bench {

// Outlines the box of width x height pixels at (x, y) of the context's user space and labels it.
void paint_gauge_box(cairo_t* cr, int x, int y, int width, int height, const std::string& label);

}  // namespace bench
