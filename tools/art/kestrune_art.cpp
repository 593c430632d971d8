// The seven bitmaps of module Kestrune, the flight display: bezel, pitch ladder, aircraft
// reference, bank scale, fixed aircraft symbol, heading tape and lubber strip. Where the records
// or the bench depend on a feature, its place comes from kestrune_geometry.h and it is drawn
// pixel-aligned in its exact colour; the rest is drawn anti-aliased.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "tools/art/art_bitmap.h"
#include "tools/art/kestrune_geometry.h"

namespace art {
namespace {

namespace geo = art::kestrune;

// Several of these colours differ by only a few levels, such as black (0, 0, 0) and strip_ground
// (1, 1, 1), or ladder_ground (8, 8, 8) and screen_colour (8, 0, 16). They are separate values on
// purpose in the tables below: each bitmap passes its own set as exact_colours, so merging two
// that look alike changes what a bitmap declares.
constexpr Colour black{0, 0, 0};
constexpr Colour white{255, 255, 255};
constexpr Colour screen_colour{8, 0, 16};
constexpr Colour ladder_green{64, 255, 64};
constexpr Colour ladder_ground{8, 8, 8};
constexpr Colour display_green{99, 255, 99};
constexpr Colour strip_ground{1, 1, 1};
constexpr Colour bank_ground{25, 21, 16};
constexpr Colour symbol_grey{136, 136, 136};
constexpr Colour legend_white{228, 228, 228};

// Header settings shared by the bezel, the ladder, the aircraft reference and both heading
// bitmaps; the bank scale and the aircraft symbol take symbol_fields instead.
constexpr BitmapFields display_fields{
    .image_size_is_pixel_array = false, .pixels_per_metre = 23621, .important_colours = 256};
constexpr BitmapFields symbol_fields{
    .image_size_is_pixel_array = true, .pixels_per_metre = 0, .important_colours = 256};

// The trailing slash is needed, because drawn() appends the file name directly.
constexpr const char* art_dir = "gauges/kestrune/art/";

// Divides by 255 because cairo takes components from 0 to 1. The colour stays the current source
// until something replaces it, so later fills, strokes and text use it too.
void set_colour(cairo_t* cr, Colour c, double alpha = 1.0) {
  cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, alpha);
}

// Covers the whole surface with an opaque colour. Each draw function of a bitmap calls it first,
// since anything painted earlier would be lost.
void paint_ground(cairo_t* cr, Colour c) {
  set_colour(cr, c);
  cairo_paint(cr);
}

// Fills whole pixels: columns x0..x1 and rows y0..y1, inclusive, in exactly colour c.
void fill_pixels(cairo_t* cr, int x0, int y0, int x1, int y1, Colour c) {
  // The + 1 turns inclusive indices into a width: columns 126 to 129 give a rectangle from x = 126
  // that is 4 wide. With whole-number edges and no scaling or offset on the context, no pixel is
  // partly covered, so nothing is blended. It needs x0 <= x1 and y0 <= y1, and it leaves c as the
  // current source.
  set_colour(cr, c);
  cairo_rectangle(cr, x0, y0, x1 - x0 + 1, y1 - y0 + 1);
  cairo_fill(cr);
}

// Takes the same inclusive ends as fill_pixels, so a Span from the geometry header can be passed
// on unchanged.
void fill_span(cairo_t* cr, geo::Span columns, geo::Span rows, Colour c) {
  fill_pixels(cr, columns.first, rows.first, columns.last, rows.last, c);
}

// The choice of font stays on the context for every later draw_text. Grey anti-aliasing keeps the
// edges of letters on a blend of text colour and ground, where subpixel rendering would add
// coloured fringes.
void use_font(cairo_t* cr, double size, bool bold) {
  cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
}

enum class Align { left, centre, right };

// Draws text so that its ink (not its advance) is placed by x as align says and is centred
// vertically on y, both in continuous coordinates.
void draw_text(cairo_t* cr, const std::string& text, double x, double y, Align align) {
  // Needs use_font and a source colour set beforehand, as the extents are measured with the
  // current font.
  cairo_text_extents_t ink;
  cairo_text_extents(cr, text.c_str(), &ink);
  double left = x;
  if (align == Align::centre) left = x - ink.width / 2;
  if (align == Align::right) left = x - ink.width;
  // Cairo places text by its baseline origin, so the bearings are subtracted to place the ink
  // instead. With y = 50, ink 10 high and a y_bearing of -10, the baseline goes to 55 and the ink
  // runs from 45 to 55.
  cairo_move_to(cr, left - ink.x_bearing, y - ink.y_bearing - ink.height / 2);
  // Showing text leaves a current point behind. A cairo_arc that follows directly would be joined
  // to it by a line, so start a new path or move first.
  cairo_show_text(cr, text.c_str());
}

// Only builds the path; the caller fills it. The four arcs run clockwise from the upper right
// corner and cairo joins them with the straight sides. The new sub-path prevents a line from any
// earlier point and lets several rectangles gather in one path, as the two wing halves do.
void rounded_rectangle(cairo_t* cr, double x, double y, double w, double h, double r) {
  constexpr double quarter = std::numbers::pi / 2;
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -quarter, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, quarter);
  cairo_arc(cr, x + r, y + h - r, r, quarter, 2 * quarter);
  cairo_arc(cr, x + r, y + r, r, 2 * quarter, 3 * quarter);
  cairo_close_path(cr);
}

// ---- Display bezel ----

void frame_outline(cairo_t* cr, double inset) {
  // Starts on the top edge to the right of the cut corner, runs clockwise round the three rounded
  // corners and up the left side; closing the path draws the diagonal.
  constexpr double quarter = std::numbers::pi / 2;
  const double w = geo::bezel_width, h = geo::bezel_height;
  // Shrinking the radius with the inset keeps the arcs concentric: at inset 0 the radius is 8 and
  // at 4.5 it is 3.5, but the arc centres stay 8 pixels from the edges. The inset must stay below
  // frame_corner_radius, or the radius is no longer positive.
  const double r = geo::frame_corner_radius - inset;
  // The cut corner's edge moves inward by inset measured square to it.
  const double cut = geo::corner_cut + inset * std::numbers::sqrt2;
  cairo_new_path(cr);
  cairo_move_to(cr, cut, inset);
  cairo_arc(cr, w - inset - r, inset + r, r, -quarter, 0);
  cairo_arc(cr, w - inset - r, h - inset - r, r, 0, quarter);
  cairo_arc(cr, inset + r, h - inset - r, r, quarter, 2 * quarter);
  cairo_line_to(cr, inset, cut);
  cairo_close_path(cr);
}

void draw_frame(cairo_t* cr) {
  cairo_pattern_t* metal = cairo_pattern_create_linear(0, 0, geo::bezel_width, geo::bezel_height);
  cairo_pattern_add_color_stop_rgb(metal, 0.0, 0.47, 0.48, 0.50);
  cairo_pattern_add_color_stop_rgb(metal, 0.5, 0.38, 0.39, 0.41);
  cairo_pattern_add_color_stop_rgb(metal, 1.0, 0.29, 0.30, 0.32);
  frame_outline(cr, 0);
  cairo_set_source(cr, metal);
  cairo_fill(cr);
  // Drops only this function's reference; the context holds its own while the pattern is its
  // source.
  cairo_pattern_destroy(metal);

  // A light bevel just inside the outer edge and a darker one inside that.
  frame_outline(cr, 1.5);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.30);
  cairo_set_line_width(cr, 1.5);
  cairo_stroke(cr);
  frame_outline(cr, 4.5);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.25);
  cairo_set_line_width(cr, 1.0);
  cairo_stroke(cr);
}

// Painted from the outside in, each shape covering the middle of the one before: the lip reaches 6
// pixels beyond the screen, the dark inner edge 3, and the screen colour goes on last.
void draw_screen(cairo_t* cr) {
  const double x = geo::screen_columns.first, y = geo::screen_rows.first;
  const double w = geo::screen_columns.length(), h = geo::screen_rows.length();
  const double r = geo::screen_corner_radius;
  // The recess the glass sits in: a dark lip, lit from the upper left.
  rounded_rectangle(cr, x - 6, y - 6, w + 12, h + 12, r + 5);
  cairo_pattern_t* lip = cairo_pattern_create_linear(x - 6, y - 6, x + w + 6, y + h + 6);
  cairo_pattern_add_color_stop_rgb(lip, 0.0, 0.10, 0.10, 0.11);
  cairo_pattern_add_color_stop_rgb(lip, 1.0, 0.55, 0.56, 0.58);
  cairo_set_source(cr, lip);
  cairo_fill(cr);
  cairo_pattern_destroy(lip);
  rounded_rectangle(cr, x - 3, y - 3, w + 6, h + 6, r + 2);
  cairo_set_source_rgb(cr, 0.06, 0.06, 0.07);
  cairo_fill(cr);
  // The screen itself: straight edges on whole pixels, so its colour ends exactly there.
  rounded_rectangle(cr, x, y, w, h, r);
  set_colour(cr, screen_colour);
  cairo_fill(cr);
}

// cx and cy are continuous coordinates, so the caller adds 0.5 to a pixel index to reach that
// pixel's middle.
void draw_screw(cairo_t* cr, double cx, double cy) {
  const double r = geo::screw_radius;
  cairo_arc(cr, cx, cy, r + 1.5, 0, 2 * std::numbers::pi);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
  cairo_fill(cr);
  // The inner circle is shifted up and to the left, which puts the highlight on the side the other
  // gradients are lit from.
  cairo_pattern_t* head = cairo_pattern_create_radial(cx - 3, cy - 3, 1, cx, cy, r);
  cairo_pattern_add_color_stop_rgb(head, 0.0, 0.85, 0.86, 0.88);
  cairo_pattern_add_color_stop_rgb(head, 1.0, 0.42, 0.43, 0.45);
  cairo_arc(cr, cx, cy, r, 0, 2 * std::numbers::pi);
  cairo_set_source(cr, head);
  cairo_fill(cr);
  cairo_pattern_destroy(head);
  // A cross-head slot, turned a little as a real screw would be.
  cairo_set_line_width(cr, 2.2);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_source_rgb(cr, 0.16, 0.16, 0.17);
  for (double angle : {0.35, 0.35 + std::numbers::pi / 2}) {
    // Each slot line reaches r - 2, or 7 pixels, either side of the centre, so it stops short of
    // the rim. The second angle is a quarter turn on, and both lines go into one path for a single
    // stroke.
    const double dx = std::cos(angle) * (r - 2), dy = std::sin(angle) * (r - 2);
    cairo_move_to(cr, cx - dx, cy - dy);
    cairo_line_to(cr, cx + dx, cy + dy);
  }
  cairo_stroke(cr);
}

// x and y are the upper left corner of the button face, not its centre. For the 26-pixel face the
// dark surround is 30 pixels across and the flat cap on top is 20.
void draw_button(cairo_t* cr, double x, double y) {
  const double s = geo::button_size;
  rounded_rectangle(cr, x - 2, y - 2, s + 4, s + 4, 4);
  cairo_set_source_rgb(cr, 0.13, 0.13, 0.14);
  cairo_fill(cr);
  cairo_pattern_t* face = cairo_pattern_create_linear(x, y, x + s, y + s);
  cairo_pattern_add_color_stop_rgb(face, 0.0, 0.62, 0.63, 0.65);
  cairo_pattern_add_color_stop_rgb(face, 1.0, 0.30, 0.31, 0.33);
  rounded_rectangle(cr, x, y, s, s, 3);
  cairo_set_source(cr, face);
  cairo_fill(cr);
  cairo_pattern_destroy(face);
  rounded_rectangle(cr, x + 3, y + 3, s - 6, s - 6, 2);
  cairo_set_source_rgb(cr, 0.44, 0.45, 0.47);
  cairo_fill(cr);
}

// Drawn from the back forward: an offset shadow, the body, the knurling, then the pointer line,
// which has to come after the body to be seen.
void draw_knob(cairo_t* cr, double cx, double cy) {
  const double r = geo::knob_radius;
  constexpr double turn = 2 * std::numbers::pi;
  cairo_arc(cr, cx + 1.5, cy + 2, r + 1, 0, turn);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
  cairo_fill(cr);
  cairo_pattern_t* body = cairo_pattern_create_radial(cx - 5, cy - 6, 2, cx, cy, r);
  cairo_pattern_add_color_stop_rgb(body, 0.0, 0.36, 0.36, 0.38);
  cairo_pattern_add_color_stop_rgb(body, 1.0, 0.08, 0.08, 0.09);
  cairo_arc(cr, cx, cy, r, 0, turn);
  cairo_set_source(cr, body);
  cairo_fill(cr);
  cairo_pattern_destroy(body);
  // Knurling round the rim.
  cairo_set_line_width(cr, 1.0);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.22);
  // 36 ticks stand 10 degrees apart, each from r - 3.5 to r - 0.5: 12.5 to 15.5 pixels from the
  // centre for a radius of 16.
  for (int i = 0; i < 36; ++i) {
    const double a = turn * i / 36;
    cairo_move_to(cr, cx + std::cos(a) * (r - 3.5), cy + std::sin(a) * (r - 3.5));
    cairo_line_to(cr, cx + std::cos(a) * (r - 0.5), cy + std::sin(a) * (r - 0.5));
  }
  cairo_stroke(cr);
  // The pointer line, at twelve o'clock.
  cairo_set_line_width(cr, 2.0);
  cairo_set_source_rgb(cr, 0.92, 0.92, 0.92);
  cairo_move_to(cr, cx, cy - r + 3);
  cairo_line_to(cr, cx, cy - r / 3);
  cairo_stroke(cr);
}

// The black ground stays visible only beyond the frame's outline, chiefly at the cut corner. The
// frame must precede everything that sits on it. Screw and knob positions are centre pixels and
// get 0.5 added; button positions are edges and do not.
void draw_bezel(cairo_t* cr) {
  paint_ground(cr, black);
  draw_frame(cr);
  draw_screen(cr);
  for (int column : geo::screw_columns) draw_screw(cr, column + 0.5, geo::screw_row + 0.5);
  for (int row : geo::button_rows) {
    draw_button(cr, geo::left_button_column, row);
    draw_button(cr, geo::right_button_column, row);
  }
  const double knob_y = geo::knob_row + 0.5;
  draw_knob(cr, geo::knob_columns[0] + 0.5, knob_y);
  draw_knob(cr, geo::knob_columns[1] + 0.5, knob_y);
  use_font(cr, 13, true);
  set_colour(cr, legend_white);
  // Puts each legend 9 pixels clear of its knob's rim, on the side facing the other knob. BRT's
  // ink starts at 66.5 + 25 = 91.5 and CONT's ink ends at 341.5 - 25 = 316.5.
  const double legend_gap = geo::knob_radius + 9;
  draw_text(cr, "BRT", geo::knob_columns[0] + 0.5 + legend_gap, knob_y, Align::left);
  draw_text(cr, "CONT", geo::knob_columns[1] + 0.5 - legend_gap, knob_y, Align::right);
}

// ---- Pitch ladder ----

void draw_dashed_row(cairo_t* cr, geo::Span columns, int row, Colour c) {
  // For columns 106 to 148 the dashes start at 106, 118, 130 and 142, and the last ends at 148.
  // Nothing trims a dash to the span, so the length must fit the pattern; the static_assert in the
  // geometry header checks this for rung_columns.
  for (int x = columns.first; x <= columns.last; x += geo::dash_length + geo::dash_gap)
    fill_pixels(cr, x, row, x + geo::dash_length - 1, row, c);
}

// The rungs, end ticks, horizon and centre marks are whole-pixel fills in the exact green; only
// the labels are anti-aliased.
void draw_pitch_ladder(cairo_t* cr) {
  paint_ground(cr, ladder_ground);
  fill_span(cr, geo::horizon_columns, geo::horizon_rows, ladder_green);
  use_font(cr, 11, true);
  for (const geo::Rung& rung : geo::rungs) {
    if (rung.dashed)
      draw_dashed_row(cr, geo::rung_columns, rung.row, ladder_green);
    else
      fill_pixels(cr, geo::rung_columns.first, rung.row, geo::rung_columns.last, rung.row, ladder_green);
    // The ends turn toward the horizon: down for rungs above it, up for rungs below.
    const int toward = rung.degrees > 0 ? 1 : -1;
    // For the +10 rung at row 106 the end row is 111; for the -10 rung at row 151 it is 146. The
    // second case runs upward, so the fill below orders the two rows with min and max, as
    // fill_pixels needs the smaller first.
    const int end_row = rung.row + toward * geo::rung_end_length;
    for (int column : {geo::rung_columns.first, geo::rung_columns.last})
      fill_pixels(cr, column, std::min(rung.row, end_row), column, std::max(rung.row, end_row), ladder_green);
    // The sign is dropped, so rungs above and below the horizon carry the same numbers; the dashes
    // tell them apart.
    const std::string label = std::to_string(std::abs(rung.degrees));
    set_colour(cr, ladder_green);
    const double middle = rung.row + 0.5;
    draw_text(cr, label, geo::rung_columns.first - geo::rung_label_gap, middle, Align::right);
    // The + 1 steps over the last column itself: its right edge is at 149, so this label's ink
    // starts at 153, while the left label's ink ends at 102. Both gaps are therefore 4 pixels.
    draw_text(cr, label, geo::rung_columns.last + 1 + geo::rung_label_gap, middle, Align::left);
  }
  for (int row : geo::centre_mark_rows)
    fill_pixels(cr, geo::centre_mark_columns.first, row, geo::centre_mark_columns.last, row, ladder_green);
}

// ---- Aircraft reference ----

void draw_aircraft_reference(cairo_t* cr) {
  paint_ground(cr, strip_ground);
  fill_span(cr, geo::reference_line_columns, geo::reference_line_rows, display_green);
  // The W: level outer arms on the top rows, two vees meeting at a peak in the middle. Clipped
  // to its box so that its ink stands exactly on the box's rows and columns.
  const double left = geo::reference_symbol_columns.first;
  // Adding 1 turns the last inclusive index into the far edge of that pixel. The box becomes x
  // from 104 to 151 and y from 126 to 136, with its middle at 127.5.
  const double right = geo::reference_symbol_columns.last + 1;
  const double top = geo::reference_symbol_rows.first;
  const double bottom = geo::reference_symbol_rows.last + 1;
  const double mid = (left + right) / 2;
  constexpr double stroke = 3.0;
  // The save and restore pair confines the clip, and the line settings made after it, to this
  // symbol.
  cairo_save(cr);
  cairo_rectangle(cr, left, top, right - left, bottom - top);
  cairo_clip(cr);
  cairo_set_line_width(cr, stroke);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_set_miter_limit(cr, 3.0);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  // Half a stroke in from the box edges puts the arms' centre line at 127.5, so the 3-pixel stroke
  // fills rows 126 to 128 exactly. The mitred points of the vees would reach past the bottom edge,
  // and the clip cuts them off there.
  const double high = top + stroke / 2, low = bottom - stroke / 2;
  cairo_move_to(cr, left, high);
  cairo_line_to(cr, mid - 12.5, high);
  cairo_line_to(cr, mid - 6.5, low);
  cairo_line_to(cr, mid, high + 1);
  cairo_line_to(cr, mid + 6.5, low);
  cairo_line_to(cr, mid + 12.5, high);
  cairo_line_to(cr, right, high);
  set_colour(cr, display_green);
  cairo_stroke(cr);
  cairo_restore(cr);
}

// ---- Bank scale ----

void draw_bank_scale(cairo_t* cr) {
  // The ground, disc and marks do not overlap beyond the ground: the disc ends at radius 80 and
  // the marks start at 84, leaving a ring of ground between them.
  paint_ground(cr, bank_ground);
  const double c = geo::bank_centre + 0.5;  // the middle of pixel (128, 128)
  cairo_arc(cr, c, c, geo::bank_disc_radius, 0, 2 * std::numbers::pi);
  set_colour(cr, black);
  cairo_fill(cr);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  set_colour(cr, white);
  const auto mark = [&](int degrees, int outer, int width) {
    // Angles from straight up, positive to the right.
    const double a = degrees * std::numbers::pi / 180;
    // The minus sign is there because y grows downward. 0 degrees gives (0, -1), straight up, and
    // 90 gives (1, 0), to the right; a 30-degree mark starts about 42 pixels right of the centre
    // and 73 above it.
    const double dx = std::sin(a), dy = -std::cos(a);
    cairo_set_line_width(cr, width);
    cairo_move_to(cr, c + dx * geo::bank_mark_inner_radius, c + dy * geo::bank_mark_inner_radius);
    cairo_line_to(cr, c + dx * outer, c + dy * outer);
    cairo_stroke(cr);
  };
  // The lambda sets only the line width, so the white source and butt caps set above apply to both
  // loops. Butt caps make the marks end exactly at their radii.
  for (int degrees : geo::bank_long_marks) mark(degrees, geo::bank_long_mark_outer_radius, geo::bank_long_mark_width);
  for (int degrees : geo::bank_short_marks)
    mark(degrees, geo::bank_short_mark_outer_radius, geo::bank_short_mark_width);
}

// ---- Fixed aircraft symbol ----

void draw_aircraft_symbol(cairo_t* cr) {
  // The grey base and post go down first and the white parts last, so that white wins wherever the
  // two overlap.
  paint_ground(cr, black);
  const double cx = geo::symbol_centre_column + 0.5;
  // Grey trapezoid base, a little lighter at the top.
  const double base_top = geo::base_rows.first, base_bottom = geo::base_rows.last + 1;
  cairo_move_to(cr, cx - geo::base_top_half_width, base_top);
  cairo_line_to(cr, cx + geo::base_top_half_width, base_top);
  cairo_line_to(cr, cx + geo::base_bottom_half_width, base_bottom);
  cairo_line_to(cr, cx - geo::base_bottom_half_width, base_bottom);
  cairo_close_path(cr);
  set_colour(cr, symbol_grey);
  // Keeps the path so that the same trapezoid can be outlined by the stroke that follows.
  cairo_fill_preserve(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
  cairo_set_line_width(cr, 1.5);
  cairo_stroke(cr);
  // Grey post: a stem from the base up to the fork, then two prongs up to the wing bar.
  const double wing_bottom = geo::wing_rows.last + 1;
  const double fork = geo::post_fork_row;
  cairo_set_line_width(cr, 7);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  // The stem starts 1 pixel inside the base, and the prongs end 1 pixel above the wing bar's lower
  // edge, so the pieces overlap instead of merely touching. The right prong is a second sub-path
  // from the fork, and one stroke paints both.
  cairo_move_to(cr, cx, base_top + 1);
  cairo_line_to(cr, cx, fork);
  cairo_line_to(cr, cx - 22, wing_bottom - 1);
  cairo_move_to(cr, cx, fork);
  cairo_line_to(cr, cx + 22, wing_bottom - 1);
  set_colour(cr, symbol_grey);
  cairo_stroke(cr);
  // White wing bar in two halves, the centre dot between them, the pointer above.
  set_colour(cr, white);
  // Only gathers the two halves into one path; the fill after the loop paints them together.
  for (geo::Span wing : {geo::left_wing_columns, geo::right_wing_columns})
    rounded_rectangle(cr, wing.first, geo::wing_rows.first, wing.length(), geo::wing_rows.length(), 2);
  cairo_fill(cr);
  cairo_arc(cr, cx, geo::centre_dot_row + 0.5, geo::centre_dot_radius, 0, 2 * std::numbers::pi);
  cairo_fill(cr);
  cairo_move_to(cr, cx, geo::pointer_apex_row);
  // The extra 0.5 and the + 1 take the edges out to whole pixel boundaries. Around the centre at
  // 122.5 the base runs from x = 110 to 135, which is columns 110 to 134, and its lower edge is at
  // y = 41.
  cairo_line_to(cr, cx + geo::pointer_half_width + 0.5, geo::pointer_base_row + 1);
  cairo_line_to(cr, cx - geo::pointer_half_width - 0.5, geo::pointer_base_row + 1);
  cairo_close_path(cr);
  cairo_fill(cr);
}

// ---- Heading tape and lubber strip ----

void draw_heading_tape(cairo_t* cr) {
  paint_ground(cr, black);
  int index = 0;
  // Both ends are included, so x from 5 to 645 in steps of 8 gives 81 marks, 5 degrees apart.
  // Headings fall from left to right: index 0 is 20 degrees, index 2 is 10, and index 4, at column
  // 37, is north.
  for (int x = geo::tape_first_mark; x <= geo::tape_last_mark; x += geo::tape_mark_pitch) {
    // The marks at the tens of degrees are the longer ones; the first mark stands at 20.
    const geo::Span rows = index++ % 2 == 0 ? geo::tape_long_mark_rows : geo::tape_short_mark_rows;
    fill_pixels(cr, x, rows.first, x + geo::tape_mark_width - 1, rows.last, display_green);
  }
  use_font(cr, 14, true);
  set_colour(cr, display_green);
  // Labels stand 48 pixels, or 30 degrees, apart. The thirteenth repeats the N a full turn, 576
  // pixels, after the first, and the static_asserts in the geometry header tie this pitch to the
  // marks and to both norths.
  for (size_t i = 0; i < geo::tape_labels.size(); ++i)
    draw_text(cr, geo::tape_labels[i], geo::tape_left_north_centre + geo::tape_label_pitch * i,
              geo::tape_label_middle_row + 0.5, Align::centre);
}

// The line takes the full height, from row 0 to lubber_height - 1, because the span is inclusive.
void draw_lubber_strip(cairo_t* cr) {
  paint_ground(cr, strip_ground);
  fill_span(cr, geo::lubber_columns, {0, geo::lubber_height - 1}, display_green);
}

// Only describes a bitmap and paints nothing: draw is stored as a function to be called later with
// a context. Each draw function works in its bitmap's own pixels, so width and height must be the
// ones its geometry was laid out for.
ArtBitmap drawn(const char* name, int width, int height, BitmapFields fields, std::vector<Colour> exact_colours,
                void (*draw)(cairo_t*)) {
  ArtBitmap bitmap;
  bitmap.file = std::string(art_dir) + name;
  bitmap.width = width;
  bitmap.height = height;
  bitmap.fields = fields;
  bitmap.exact_colours = std::move(exact_colours);
  bitmap.draw = draw;
  return bitmap;
}

}  // namespace

// In identifier order: 4096, 8192, 8195, 12288, 12291, 16384, 16387.
std::vector<ArtBitmap> kestrune_art() {
  // drawn() sets no identifier, so within this function only a row's position tells which one it
  // belongs to. Keep the order when adding or changing rows.
  return {
      drawn("display_bezel.bmp", geo::bezel_width, geo::bezel_height, display_fields,
            {black, screen_colour, legend_white}, draw_bezel),
      drawn("pitch_ladder.bmp", geo::ladder_size, geo::ladder_size, display_fields, {ladder_ground, ladder_green},
            draw_pitch_ladder),
      drawn("aircraft_reference.bmp", geo::reference_size, geo::reference_size, display_fields,
            {strip_ground, display_green}, draw_aircraft_reference),
      drawn("bank_scale.bmp", geo::bank_size, geo::bank_size, symbol_fields, {bank_ground, black, white},
            draw_bank_scale),
      drawn("aircraft_symbol.bmp", geo::symbol_width, geo::symbol_height, symbol_fields, {black, white, symbol_grey},
            draw_aircraft_symbol),
      drawn("heading_tape.bmp", geo::tape_width, geo::tape_height, display_fields, {black, display_green},
            draw_heading_tape),
      drawn("heading_lubber.bmp", geo::lubber_width, geo::lubber_height, display_fields, {strip_ground, display_green},
            draw_lubber_strip),
  };
}

}  // namespace art
