/*
 * Paints the parts of a dial onto a cairo context, each over what is already there, so the order
 * of calls decides what stays visible. Source, line width and transform persist in the context
 * from one call to the next. Most shapes set their own source and leave it behind; radial_mark
 * strokes with whatever source is current, so its caller sets the colour first. Shapes begin with
 * cairo_new_path so that no leftover path joins them.
 */
#include "tools/art/dial_drawing.h"

#include <algorithm>
#include <cmath>

namespace art {

namespace {

double unit(uint8_t channel) { return channel / 255.0; }

void add_stop(cairo_pattern_t* pattern, double offset, Colour colour) {
  cairo_pattern_add_color_stop_rgb(pattern, offset, unit(colour.r), unit(colour.g), unit(colour.b));
}

// Cairo measures angles from +x toward +y (clockwise on screen); dial directions from 12 o'clock.
double cairo_angle(double degrees) { return (degrees - 90.0) * pi / 180.0; }

}  // namespace

void set_colour(cairo_t* cr, Colour colour) {
  cairo_set_source_rgb(cr, unit(colour.r), unit(colour.g), unit(colour.b));
}

// Cairo's pixel (x, y) has its centre at (x + 0.5, y + 0.5), which the half-pixel shift makes up
// for. Translations add up, so a second call on the same context would move the drawing by another
// half pixel.
void begin_pixel_space(cairo_t* cr, Colour ground) {
  set_colour(cr, ground);
  cairo_paint(cr);
  cairo_translate(cr, 0.5, 0.5);
}

void fill_disc(cairo_t* cr, PlanePoint centre, double radius, Colour colour) {
  cairo_new_path(cr);
  cairo_arc(cr, centre.x, centre.y, radius, 0, 2 * pi);
  set_colour(cr, colour);
  cairo_fill(cr);
}

void bezel_ring(cairo_t* cr, PlanePoint centre, double inner_radius, double outer_radius, Colour light, Colour dark) {
  // The gradient spans the corners of the square around the ring. The ring's own upper-left edge
  // lies about 0.15 of the way along it and the lower-right edge about 0.85, so the ring shows
  // blends rather than the pure end colours.
  cairo_pattern_t* shade = cairo_pattern_create_linear(centre.x - outer_radius, centre.y - outer_radius,
                                                       centre.x + outer_radius, centre.y + outer_radius);
  add_stop(shade, 0.0, light);
  add_stop(shade, 1.0, dark);
  cairo_new_path(cr);
  cairo_arc(cr, centre.x, centre.y, outer_radius, 0, 2 * pi);
  // Running the inner circle backwards cancels the winding of the outer one, which leaves the hole
  // unfilled under cairo's default fill rule.
  cairo_arc_negative(cr, centre.x, centre.y, inner_radius, 2 * pi, 0);
  cairo_close_path(cr);
  cairo_set_source(cr, shade);
  cairo_fill(cr);
  // The context holds its own reference to the pattern, so this drops only the one made here.
  cairo_pattern_destroy(shade);

  // A shadowed lip where the ring meets the face, lit the other way round.
  const double lip = std::min(2.0, (outer_radius - inner_radius) / 3);
  cairo_pattern_t* lip_shade = cairo_pattern_create_linear(centre.x - inner_radius, centre.y - inner_radius,
                                                           centre.x + inner_radius, centre.y + inner_radius);
  add_stop(lip_shade, 0.0, dark);
  add_stop(lip_shade, 1.0, light);
  cairo_new_path(cr);
  // The lip covers the innermost part of the ring just drawn: 2 pixels of a ring 9 wide, but 1 of
  // a ring 3 wide.
  cairo_arc(cr, centre.x, centre.y, inner_radius + lip, 0, 2 * pi);
  cairo_arc_negative(cr, centre.x, centre.y, inner_radius, 2 * pi, 0);
  cairo_close_path(cr);
  cairo_set_source(cr, lip_shade);
  cairo_fill(cr);
  cairo_pattern_destroy(lip_shade);
}

void radial_mark(cairo_t* cr, PlanePoint centre, double degrees, double inner_radius, double outer_radius,
                 double width) {
  const double radians = degrees * pi / 180.0;
  // With y downward, 0 degrees gives (0, -1), straight up, and 90 gives (1, 0), to the right.
  const double dx = std::sin(radians), dy = -std::cos(radians);
  cairo_new_path(cr);
  cairo_move_to(cr, centre.x + inner_radius * dx, centre.y + inner_radius * dy);
  cairo_line_to(cr, centre.x + outer_radius * dx, centre.y + outer_radius * dy);
  cairo_set_line_width(cr, width);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_stroke(cr);
}

void arc_band(cairo_t* cr, PlanePoint centre, double inner_radius, double outer_radius, double from_degrees,
              double to_degrees, Colour colour) {
  cairo_new_path(cr);
  // Cairo raises the end angle by full turns until it is not below the start, and
  // cairo_arc_negative lowers it likewise. A band from 350 to 10 degrees therefore covers 20
  // degrees across 12 o'clock.
  cairo_arc(cr, centre.x, centre.y, outer_radius, cairo_angle(from_degrees), cairo_angle(to_degrees));
  cairo_arc_negative(cr, centre.x, centre.y, inner_radius, cairo_angle(to_degrees), cairo_angle(from_degrees));
  cairo_close_path(cr);
  set_colour(cr, colour);
  cairo_fill(cr);
}

void domed_disc(cairo_t* cr, PlanePoint centre, double radius, Colour light, Colour dark) {
  // Drawn first, so that the dome hides the shadow except along the lower right.
  fill_disc(cr, {centre.x + 0.8, centre.y + 0.8}, radius + 0.6, {20, 20, 22});
  // The small inner circle sits up and left of the centre and places the highlight; the outer
  // circle is the disc's edge, where dark is reached.
  cairo_pattern_t* dome = cairo_pattern_create_radial(centre.x - radius * 0.3, centre.y - radius * 0.3, radius * 0.1,
                                                      centre.x, centre.y, radius);
  add_stop(dome, 0.0, light);
  add_stop(dome, 1.0, dark);
  cairo_new_path(cr);
  cairo_arc(cr, centre.x, centre.y, radius, 0, 2 * pi);
  cairo_set_source(cr, dome);
  cairo_fill(cr);
  cairo_pattern_destroy(dome);
}

void screw_head(cairo_t* cr, PlanePoint centre, double radius, double slot_degrees) {
  // Recess shadow, then the dome lit from the upper left.
  fill_disc(cr, {centre.x + 0.8, centre.y + 0.8}, radius + 0.8, {12, 12, 12});
  cairo_pattern_t* dome = cairo_pattern_create_radial(centre.x - radius * 0.35, centre.y - radius * 0.35, radius * 0.1,
                                                      centre.x, centre.y, radius);
  add_stop(dome, 0.0, {222, 222, 226});
  add_stop(dome, 0.55, {150, 150, 156});
  add_stop(dome, 1.0, {78, 78, 84});
  cairo_new_path(cr);
  cairo_arc(cr, centre.x, centre.y, radius, 0, 2 * pi);
  cairo_set_source(cr, dome);
  // Keeps the circle as the current path for the outline stroke below.
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(dome);
  cairo_set_line_width(cr, 0.8);
  set_colour(cr, {40, 40, 44});
  cairo_stroke(cr);

  // The slot, with a lit lower edge.
  const double radians = slot_degrees * pi / 180.0;
  const double half = radius * 0.82;
  // The slot's angle is measured from the horizontal, clockwise on screen, unlike the directions
  // of radial_mark: 0 lies level and 90 upright.
  const double dx = std::cos(radians) * half, dy = std::sin(radians) * half;
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_new_path(cr);
  // The light line is shifted down and right, and the dark slot drawn over it leaves only a thin
  // edge showing.
  cairo_move_to(cr, centre.x - dx + 0.6, centre.y - dy + 0.6);
  cairo_line_to(cr, centre.x + dx + 0.6, centre.y + dy + 0.6);
  cairo_set_line_width(cr, radius * 0.26);
  set_colour(cr, {200, 200, 204});
  cairo_stroke(cr);
  cairo_new_path(cr);
  cairo_move_to(cr, centre.x - dx, centre.y - dy);
  cairo_line_to(cr, centre.x + dx, centre.y + dy);
  cairo_set_line_width(cr, radius * 0.26);
  set_colour(cr, {34, 34, 38});
  cairo_stroke(cr);
}

void centred_label(cairo_t* cr, const char* text, PlanePoint centre, double size, Colour colour) {
  cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text, &extents);
  cairo_new_path(cr);
  // The bearings lead from the text origin to the inked box. With an x_bearing of 1 and a width of
  // 20, the text starts 11 left of the centre and its ink runs from 10 left to 10 right.
  cairo_move_to(cr, centre.x - (extents.x_bearing + extents.width / 2),
                centre.y - (extents.y_bearing + extents.height / 2));
  set_colour(cr, colour);
  cairo_show_text(cr, text);
}

}  // namespace art
