#pragma once
// Drawing pieces that the dial faces share: ground, bezel ring, radial marks, screw heads and
// centred labels. Coordinates are pixel-index coordinates (pixel (x, y) has its centre at
// (x, y)) once begin_pixel_space has been called.
#include "tools/art/art_bitmap.h"
#include "tools/art/dial_math.h"

namespace art {

void set_colour(cairo_t* cr, Colour colour);

// Fills the whole surface with `ground` and moves the origin so that pixel centres lie on
// whole coordinates.
void begin_pixel_space(cairo_t* cr, Colour ground);

void fill_disc(cairo_t* cr, PlanePoint centre, double radius, Colour colour);

// A ring between two radii, lit from the upper left: `light` there, `dark` at the lower right.
void bezel_ring(cairo_t* cr, PlanePoint centre, double inner_radius, double outer_radius, Colour light, Colour dark);

// A straight mark along the direction `degrees` between two radii, square ends, in the current
// source.
void radial_mark(cairo_t* cr, PlanePoint centre, double degrees, double inner_radius, double outer_radius,
                 double width);

// A filled band between two radii from one direction clockwise to another.
void arc_band(cairo_t* cr, PlanePoint centre, double inner_radius, double outer_radius, double from_degrees,
              double to_degrees, Colour colour);

// A domed disc lit from the upper left, with a shadow below and to the right of it.
void domed_disc(cairo_t* cr, PlanePoint centre, double radius, Colour light, Colour dark);

// A domed slotted screw head; `slot_degrees` turns the slot.
void screw_head(cairo_t* cr, PlanePoint centre, double radius, double slot_degrees);

// Bold sans text whose inked box is centred on `centre`.
void centred_label(cairo_t* cr, const char* text, PlanePoint centre, double size, Colour colour);

inline PlanePoint plane(PixelPoint p) { return {static_cast<double>(p.x), static_cast<double>(p.y)}; }

}  // namespace art
