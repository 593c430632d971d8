// Module Dravel's bitmaps: the fuel-flow dial, its needle, and the fuel-quantity dial that no
// element shows.
#include <array>
#include <cmath>
#include <iterator>

#include "tools/art/art_bitmap.h"
#include "tools/art/dial_drawing.h"
#include "tools/art/dravel_geometry.h"

namespace art {

namespace {

using namespace dravel;

constexpr Colour ground{0, 0, 0};
constexpr Colour face{12, 12, 12};  // not the ground: black is transparent in the background
constexpr Colour white{255, 255, 255};
constexpr Colour needle_disc{0, 8, 8};
constexpr Colour empty_red{226, 32, 28};
constexpr Colour bezel_light{92, 92, 98};
constexpr Colour bezel_dark{22, 22, 25};

constexpr BitmapFields dravel_fields{.image_size_is_pixel_array = true, .pixels_per_metre = 0, .important_colours = 0};

// Directions of the numbered marks, unwrapped so that they rise with the value.
std::array<double, std::size(numbered_marks)> numbered_directions() {
  std::array<double, std::size(numbered_marks)> directions{};
  for (size_t i = 0; i < directions.size(); ++i) {
    // direction_degrees stays below 360, so the loop below adds full turns where the scale passes
    // 12 o'clock: 200, 300, 20, 100 would become 200, 300, 380, 460. Without this, halfway between
    // 300 and 20 would come out as 160, on the wrong side of the dial.
    directions[i] = direction_degrees(dial_centre, numbered_marks[i].dial_point);
    while (i > 0 && directions[i] <= directions[i - 1]) directions[i] += 360.0;
  }
  return directions;
}

// The scale is not linear: between two numbered marks the direction follows the value linearly.
double scale_direction(double value) {
  // Needs numbered_marks in rising order of value, with no two neighbours equal, since the
  // difference between neighbours is the divisor below.
  const auto directions = numbered_directions();
  // The search stops at the last pair of marks, so i + 1 stays in range. Values outside the scale
  // are carried on along the first or last pair's slope.
  size_t i = 0;
  while (i + 2 < directions.size() && value > numbered_marks[i + 1].value) ++i;
  // If neighbouring marks 1 and 2 lay at 380 and 460 degrees, a value of 1.5 would have a share of
  // 0.5 and a direction of 420.
  const double share = (value - numbered_marks[i].value) / (numbered_marks[i + 1].value - numbered_marks[i].value);
  return directions[i] + share * (directions[i + 1] - directions[i]);
}

void draw_fuel_flow_dial(cairo_t* cr) {
  begin_pixel_space(cr, ground);
  const PlanePoint centre = plane(dial_centre);
  // The face goes on after the ring and the marks after the face, since each covers what lies
  // beneath it.
  bezel_ring(cr, centre, face_radius, bezel_outer_radius, bezel_light, bezel_dark);
  fill_disc(cr, centre, face_radius, face);

  // Serves both loops of marks below, because radial_mark sets no colour of its own.
  set_colour(cr, white);
  const auto directions = numbered_directions();
  for (size_t i = 0; i < directions.size(); ++i) {
    // Out to the dial point's own pixel, so that the point sits at the mark's outer end.
    const double reach = distance_between(dial_centre, numbered_marks[i].dial_point) + 0.5;
    // Directions past 360 need no reduction here, as sine and cosine repeat every turn.
    radial_mark(cr, centre, directions[i], numbered_mark_inner_radius, reach, numbered_mark_width);
  }
  for (double value : short_mark_values)
    radial_mark(cr, centre, scale_direction(value), short_mark_inner_radius, short_mark_outer_radius, short_mark_width);

  for (size_t i = 0; i < directions.size(); ++i)
    centred_label(cr, numbered_marks[i].label, point_toward(dial_centre, directions[i], label_radius), 24, white);

  // The legend under the needle's hub, the unit along the bottom.
  centred_label(cr, "FUEL", {centre.x, centre.y + 34}, 17, white);
  centred_label(cr, "FLOW", {centre.x, centre.y + 55}, 17, white);
  centred_label(cr, "PPH X1000", {centre.x, centre.y + 90}, 13, white);

  // Each screw's slot is turned 55 degrees further than the one before: 30, 85, 140 and so on.
  double slot = 30;
  for (PixelPoint screw : screw_centres) {
    screw_head(cr, plane(screw), screw_radius, slot);
    slot += 55;
  }
}

// Leaves out begin_pixel_space, so whole coordinates fall on the edges of pixels rather than on
// their centres.
void draw_fuel_flow_needle(cairo_t* cr) {
  set_colour(cr, ground);
  cairo_paint(cr);
  // Whole pixels here: pixel (x, y) covers [x, x + 1) x [y, y + 1).
  fill_disc(cr, {needle_disc_centre.x + 0.5, needle_disc_centre.y + 0.5}, needle_disc_radius, needle_disc);
  // The pointer is symmetrical about the middle of the tip's row. With a tip row of 20 and 5 base
  // rows, the axis is 20.5 and the base runs from 18 to 23, exactly five whole rows.
  const double half_base = pointer_base_rows / 2.0;
  const double axis = needle_tip.y + 0.5;
  cairo_new_path(cr);
  cairo_move_to(cr, pointer_base_column, axis - half_base);
  cairo_line_to(cr, needle_tip.x, axis - 0.5);  // the last column is one whole white pixel
  cairo_line_to(cr, needle_tip.x + 1, axis - 0.5);
  cairo_line_to(cr, needle_tip.x + 1, axis + 0.5);
  cairo_line_to(cr, needle_tip.x, axis + 0.5);
  cairo_line_to(cr, pointer_base_column, axis + half_base);
  cairo_close_path(cr);
  set_colour(cr, white);
  // Filled after the disc, so the pointer lies on top wherever the two overlap.
  cairo_fill(cr);
}

void draw_fuel_quantity_dial(cairo_t* cr) {
  begin_pixel_space(cr, ground);
  const PlanePoint centre = quantity_centre;
  bezel_ring(cr, centre, quantity_face_radius, quantity_bezel_outer_radius, bezel_light, bezel_dark);
  fill_disc(cr, centre, quantity_face_radius, face);

  // Takes the last entry as the top of the scale, so the table must end with its largest value.
  const double full = quantity_marks[std::size(quantity_marks) - 1].gallons;
  // The repeated addition has to land exactly on full and on the multiples of 25. A step such as
  // 2.5 or 5 does; one such as 0.1 would gather rounding error and could lose the last mark or the
  // long ones.
  for (double gallons = 0; gallons <= full; gallons += quantity_minor_step) {
    const double direction = quantity_empty_direction + gallons * quantity_degrees_per_gallon;
    // Zero passes this test too, so the empty mark is a long one as well as red.
    const bool numbered = std::fmod(gallons, 25.0) == 0;
    set_colour(cr, gallons == 0 ? empty_red : white);
    radial_mark(cr, centre, direction, numbered ? quantity_long_mark_inner : quantity_short_mark_inner,
                quantity_mark_outer, numbered ? 3.0 : 1.6);
  }
  for (const QuantityMark& mark : quantity_marks) {
    // Uses the same linear rule as the marks above, which keeps each label in line with its mark;
    // a change to one must be made to both.
    const double direction = quantity_empty_direction + mark.gallons * quantity_degrees_per_gallon;
    centred_label(cr, mark.label, point_toward(centre, direction, quantity_label_radius), 13, white);
  }
  centred_label(cr, "FUEL", {centre.x, centre.y - 12}, 12, white);
  centred_label(cr, "QTY", {centre.x, centre.y + 22}, 9, white);
  centred_label(cr, "GALS", {centre.x, centre.y + 33}, 9, white);

  double slot = 40;
  for (PixelPoint screw : quantity_screw_centres) {
    screw_head(cr, plane(screw), quantity_screw_radius, slot);
    slot += 50;
  }
}

}  // namespace

// The exact colours are those of the flat areas; the shades of bezels, screws and smoothed edges
// are not listed, so the palette reduction need not keep them exactly. An area that must keep its
// precise colour has to be added here as well as drawn. Designated initialisers must follow the
// order of ArtBitmap's members.
std::vector<ArtBitmap> dravel_art() {
  return {
      {.file = "gauges/dravel/art/fuel_flow_dial.bmp",
       .width = dial_size,
       .height = dial_size,
       .fields = dravel_fields,
       .exact_colours = {ground, face, white},
       .draw = draw_fuel_flow_dial},
      {.file = "gauges/dravel/art/fuel_quantity_dial.bmp",
       .width = quantity_size,
       .height = quantity_size,
       .fields = dravel_fields,
       .exact_colours = {ground, face, white, empty_red},
       .draw = draw_fuel_quantity_dial},
      {.file = "gauges/dravel/art/fuel_flow_needle.bmp",
       .width = needle_width,
       .height = needle_height,
       .fields = dravel_fields,
       .exact_colours = {ground, needle_disc, white},
       .draw = draw_fuel_flow_needle},
  };
}

}  // namespace art
