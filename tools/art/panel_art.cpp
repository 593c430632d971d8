// The example panel's background (examples/panel/panel_background.bmp): the window of
// examples/panel/panel.cfg, a sheet of blue-grey panel paint (other than the bench's own grey, so
// that a gauge's transparent corners plainly show the window beneath them, as in the host), with
// an engraved border, a placard under the fuel-flow and the turbine-temperature gauges, and
// screws where no gauge stands.
#include <vector>

#include "tools/art/art_bitmap.h"
#include "tools/art/dial_drawing.h"

namespace art {

namespace {

// The window's design size and the free places below the two round gauges, as the
// configuration lays them out (fuel flow 311 x 302 at 10,10; the flight display 407 x 461 at
// 330,10; the turbine temperature 255 x 255 at 745,10).
constexpr int window_width = 1010, window_height = 481;

constexpr Colour sheet{0x36, 0x4C, 0x62};
constexpr Colour engraved_dark{22, 33, 44};
constexpr Colour engraved_light{86, 108, 130};
constexpr Colour placard{20, 28, 36};
constexpr Colour lettering{232, 232, 226};

// A line cut into the sheet: dark, with a lit edge below and to the right.
void engraved_rectangle(cairo_t* cr, double x, double y, double w, double h, double radius) {
  for (const auto& [offset, colour] : {std::pair{1.0, engraved_light}, {0.0, engraved_dark}}) {
    cairo_new_path(cr);
    cairo_arc(cr, x + w - radius + offset, y + radius + offset, radius, -pi / 2, 0);
    cairo_arc(cr, x + w - radius + offset, y + h - radius + offset, radius, 0, pi / 2);
    cairo_arc(cr, x + radius + offset, y + h - radius + offset, radius, pi / 2, pi);
    cairo_arc(cr, x + radius + offset, y + radius + offset, radius, pi, 3 * pi / 2);
    cairo_close_path(cr);
    cairo_set_line_width(cr, 1.5);
    set_colour(cr, colour);
    cairo_stroke(cr);
  }
}

// A dark placard with two lines of lettering, held by a screw at each end.
void labelled_placard(cairo_t* cr, double centre_x, double top, double width, const char* title, const char* unit) {
  const double height = 50, left = centre_x - width / 2;
  cairo_new_path(cr);
  cairo_rectangle(cr, left, top, width, height);
  set_colour(cr, placard);
  cairo_fill(cr);
  engraved_rectangle(cr, left - 3, top - 3, width + 6, height + 6, 4);
  centred_label(cr, title, {centre_x, top + 18}, 17, lettering);
  centred_label(cr, unit, {centre_x, top + 38}, 11, lettering);
  screw_head(cr, {left - 16, top + height / 2}, 6, 30);
  screw_head(cr, {left + width + 16, top + height / 2}, 6, 120);
}

void draw_panel_background(cairo_t* cr) {
  begin_pixel_space(cr, sheet);
  engraved_rectangle(cr, 3, 3, window_width - 8, window_height - 8, 10);
  labelled_placard(cr, 165, 345, 200, "FUEL FLOW", "POUNDS PER HOUR X 1000");
  labelled_placard(cr, 872, 320, 170, "ITT", "TURBINE TEMPERATURE");
  for (const PlanePoint p : {PlanePoint{20, 462}, {315, 462}, {760, 462}, {990, 462}, {990, 285}})
    screw_head(cr, p, 7, p.x * 7);
  centred_label(cr, "GAUGE BENCH  EXAMPLE PANEL", {872, 430}, 12, engraved_light);
}

}  // namespace

std::vector<ArtBitmap> panel_art() {
  return {{
      .file = "examples/panel/panel_background.bmp",
      .width = window_width,
      .height = window_height,
      .fields = {.image_size_is_pixel_array = true, .pixels_per_metre = 2834, .important_colours = 0},
      .exact_colours = {sheet},
      .draw = draw_panel_background,
  }};
}

}  // namespace art
