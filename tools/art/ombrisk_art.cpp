// Module Ombrisk's bitmaps: the exhaust-temperature dial, its copy for the two lighting
// variants, and the needle.
#include <vector>

#include "tools/art/art_bitmap.h"
#include "tools/art/dial_drawing.h"
#include "tools/art/ombrisk_geometry.h"

namespace art {

namespace {

using namespace ombrisk;

constexpr Colour ground{0, 0, 0};
constexpr Colour face{46, 46, 49};
constexpr Colour white{255, 255, 255};
constexpr Colour red{228, 30, 30};
constexpr Colour green{40, 196, 72};
constexpr Colour bezel_light{88, 88, 94};
constexpr Colour bezel_dark{16, 16, 18};
constexpr Colour hub_light{210, 210, 214};
constexpr Colour hub_dark{98, 98, 102};

constexpr BitmapFields ombrisk_fields{
    .image_size_is_pixel_array = true, .pixels_per_metre = 2834, .important_colours = 256};

// One mark to draw. The direction is in degrees about dial_centre and may pass 360 for marks that
// face_marks adds after unwrapping; label is null where no figure is drawn.
struct FaceMark {
  double direction;
  Mark kind;
  const char* label;
  bool red_outer_end;
};

double point_direction(int point) { return direction_degrees(dial_centre, scale_points[point].dial_point); }

// Every mark of the face: those the dial points name, in their directions, and the small marks
// between 7 and 8 that no point names, each midway between its neighbours, and past 8 one more
// at the same spacing.
std::vector<FaceMark> face_marks() {
  // Eleven of the thirteen dial points give a mark here; the first and the last have Mark::none
  // and add nothing.
  std::vector<FaceMark> marks;
  for (const ScalePoint& point : scale_points)
    if (point.mark != Mark::none)
      marks.push_back({direction_degrees(dial_centre, point.dial_point), point.mark, point.label, point.red_outer_end});

  // Directions from mark 7 round to mark 8, unwrapped.
  std::vector<double> named{point_direction(mark_7_point)};
  for (int p = mark_7_point + 1; p <= mark_8_point; ++p) {
    // Whole turns are added until each direction exceeds the one before, because the midpoints
    // below need rising numbers: between 350 and 10 the midpoint would come out as 180, but
    // between 350 and 370 it is 360.
    double d = point_direction(p);
    while (d <= named.back()) d += 360.0;
    named.push_back(d);
  }
  // Points 7 to 11 leave four gaps, which get one midpoint each, and points 8, 9 and 10 are small
  // marks already: 4 + 3 = 7. The build stops if the indices and the mark count no longer agree.
  static_assert(mark_8_point - mark_7_point - 1 == (small_marks_between_7_and_8 - 1) / 2);
  for (size_t i = 0; i + 1 < named.size(); ++i)
    marks.push_back({(named[i] + named[i + 1]) / 2, Mark::small, nullptr, false});
  // Seven marks cut the span from 7 to 8 into eight equal steps, hence the + 1; the extra mark
  // stands one such step past 8.
  const double spacing = (named.back() - named.front()) / (small_marks_between_7_and_8 + 1);
  for (int k = 1; k <= small_marks_past_8; ++k)
    marks.push_back({named.back() + k * spacing, Mark::small, nullptr, false});
  return marks;
}

// The default serves the small marks. Mark::none does not get this far, since face_marks leaves it
// out.
double inner_radius_of(Mark kind) {
  switch (kind) {
    case Mark::labelled:
    case Mark::long_plain: return long_mark_inner_radius;
    case Mark::medium: return medium_mark_inner_radius;
    default: return small_mark_inner_radius;
  }
}

void draw_itt_dial(cairo_t* cr) {
  begin_pixel_space(cr, ground);
  const PlanePoint centre = plane(dial_centre);
  bezel_ring(cr, centre, face_radius, bezel_outer_radius, bezel_light, bezel_dark);
  fill_disc(cr, centre, face_radius, face);

  // The arc must run upward from start to end, so the end is raised by whole turns until it passes
  // the start: a start of 200 and an end of 90 would give 200 to 450.
  double arc_end = point_direction(green_arc_end_point);
  const double arc_start = point_direction(green_arc_start_point);
  while (arc_end <= arc_start) arc_end += 360.0;
  arc_band(cr, centre, green_arc_inner_radius, green_arc_outer_radius, arc_start, arc_end, green);

  for (const FaceMark& mark : face_marks()) {
    const double inner = inner_radius_of(mark.kind);
    const double width = mark.kind == Mark::small ? small_mark_width : long_mark_width;
    set_colour(cr, white);
    // With a red end the white stops at 97 and the red goes on to 103, so the two meet without
    // overlapping. Mark 2 is white from 84 to 97, while the small mark at 12 o'clock is white just
    // from 95 to 97.
    radial_mark(cr, centre, mark.direction, inner, mark.red_outer_end ? red_end_inner_radius : mark_outer_radius,
                width);
    if (mark.red_outer_end) {
      set_colour(cr, red);
      radial_mark(cr, centre, mark.direction, red_end_inner_radius, mark_outer_radius, red_end_width);
    }
    if (mark.label) centred_label(cr, mark.label, point_toward(dial_centre, mark.direction, label_radius), 22, white);
  }

  centred_label(cr, "EXH", {centre.x, centre.y - 30}, 16, white);
  centred_label(cr, "TEMP", {centre.x, centre.y + 30}, 16, white);

  domed_disc(cr, centre, hub_radius, hub_light, hub_dark);

  // The screws sit in two opposite corners, about 148.5 pixels from the centre; less their radius
  // of 12 that leaves 136.5, clear of the bezel's 127.5.
  screw_head(cr, plane(screw_centres[0]), screw_radius, 35);
  screw_head(cr, plane(screw_centres[1]), screw_radius, 115);
}

void draw_itt_needle(cairo_t* cr) {
  set_colour(cr, ground);
  cairo_paint(cr);
  // Whole pixels here: pixel (x, y) covers [x, x + 1) x [y, y + 1); row 5 is the axis.
  const double axis = needle_pivot.y + 0.5;
  const double tip = needle_tip.x;
  cairo_new_path(cr);
  // The outline runs along the upper edge to the tip and back along the lower one, mirrored about
  // y = 5.5. It is 9 pixels high at the left end, 6 at x = 16, 3 at x = 30 and 1 at the tip; a
  // change to one edge needs its mirror image in the other.
  cairo_move_to(cr, 0, axis - 4.5);
  cairo_line_to(cr, 16, axis - 3.0);
  cairo_line_to(cr, 30, axis - 1.5);
  cairo_line_to(cr, tip, axis - 0.5);  // the last column is one whole white pixel
  cairo_line_to(cr, tip + 1, axis - 0.5);
  cairo_line_to(cr, tip + 1, axis + 0.5);
  cairo_line_to(cr, tip, axis + 0.5);
  cairo_line_to(cr, 30, axis + 1.5);
  cairo_line_to(cr, 16, axis + 3.0);
  cairo_line_to(cr, 0, axis + 4.5);
  cairo_line_to(cr, 0, axis + 2.0);
  cairo_line_to(cr, needle_notch_depth, axis);  // the notch
  cairo_line_to(cr, 0, axis - 2.0);
  cairo_close_path(cr);
  set_colour(cr, white);
  cairo_fill(cr);
}

// Shared by the dial and its copy, because render_all finds the source of a copy by its exact file
// name.
constexpr const char* dial_file = "gauges/ombrisk/art/itt_dial.bmp";

}  // namespace

std::vector<ArtBitmap> ombrisk_art() {
  // The ground stands first in exact_colours because draw_over_ground takes the first entry as the
  // colour beneath the drawing. The copy needs no draw function: render_all gives it the dial's
  // finished bytes.
  return {
      {.file = dial_file,
       .width = dial_size,
       .height = dial_size,
       .fields = ombrisk_fields,
       .exact_colours = {ground, face, white, red, green},
       .draw = draw_itt_dial},
      {.file = "gauges/ombrisk/art/itt_needle.bmp",
       .width = needle_width,
       .height = needle_height,
       .fields = ombrisk_fields,
       .exact_colours = {ground, white},
       .draw = draw_itt_needle},
      {.file = "gauges/ombrisk/art/itt_dial_copy.bmp",
       .width = dial_size,
       .height = dial_size,
       .fields = ombrisk_fields,
       .copy_of = dial_file},
  };
}

}  // namespace art
