// Example re-skins: a new face for each gauge, drawn in a style of its own to the same points as
// the shipped faces (the needles' pivots and dial points, the display's screen), with what lies
// outside the face transparent. The README's re-skinning section shows one, and the re-skin
// report puts each into its module with gauge-bench reskin.
#include "tools/art/example_skins.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "tools/art/dial_drawing.h"
#include "tools/art/dravel_geometry.h"
#include "tools/art/kestrune_geometry.h"
#include "tools/art/ombrisk_geometry.h"

namespace art {

namespace {

// Directions of a dial table's points seen from the pivot, unwrapped so that they rise with
// the value, and the direction of any value between them, linear in the value.
template <class Points>
std::vector<double> rising_directions(PixelPoint pivot, const Points& points) {
  std::vector<double> directions;
  for (const auto& p : points) {
    double d = direction_degrees(pivot, p);
    while (!directions.empty() && d <= directions.back()) d += 360.0;
    directions.push_back(d);
  }
  return directions;
}
double direction_of(double value, const std::vector<double>& values, const std::vector<double>& directions) {
  size_t i = 0;
  while (i + 2 < values.size() && value > values[i + 1]) ++i;
  return directions[i] + (value - values[i]) / (values[i + 1] - values[i]) * (directions[i + 1] - directions[i]);
}

// The fuel-flow dial in navy and amber, a red band from 8,000 to 10,000, no screws: the corners
// are transparent.
void draw_navy_fuel_flow(cairo_t* cr) {
  using namespace dravel;
  cairo_translate(cr, 0.5, 0.5);
  const PlanePoint centre = plane(dial_centre);
  std::vector<PixelPoint> points;
  std::vector<double> values;
  for (const NumberedMark& m : numbered_marks) {
    points.push_back(m.dial_point);
    values.push_back(m.value);
  }
  const std::vector<double> directions = rising_directions(dial_centre, points);
  const auto at = [&](double value) { return direction_of(value, values, directions); };
  constexpr Colour steel_light{170, 186, 214}, steel_dark{28, 36, 58}, navy{16, 28, 58}, amber{255, 178, 44},
      pale{255, 222, 160}, red{214, 52, 40}, legend{176, 198, 232};
  bezel_ring(cr, centre, face_radius, bezel_outer_radius, steel_light, steel_dark);
  fill_disc(cr, centre, face_radius, navy);
  arc_band(cr, centre, 108.0, 118.0, at(8000), at(10000), red);
  set_colour(cr, amber);
  for (size_t i = 0; i < points.size(); ++i)
    radial_mark(cr, centre, directions[i], 80.0, distance_between(dial_centre, points[i]) + 0.5, 5.0);
  for (double v = 500; v < 10000; v += v < 5000 ? 500 : 1000)
    if (std::find(values.begin(), values.end(), v) == values.end()) radial_mark(cr, centre, at(v), 95.0, 104.0, 2.0);
  for (size_t i = 0; i < points.size(); ++i)
    centred_label(cr, numbered_marks[i].label, point_toward(dial_centre, directions[i], 64.0), 26, pale);
  centred_label(cr, "FUEL FLOW", {centre.x, centre.y + 64}, 14, legend);
  centred_label(cr, "LB/H x1000", {centre.x, centre.y + 94}, 11, legend);
}

// The turbine-temperature dial in olive and cream with a cyan normal range, a domed hub, no
// screws.
void draw_olive_itt(cairo_t* cr) {
  using namespace ombrisk;
  cairo_translate(cr, 0.5, 0.5);
  const PlanePoint centre = plane(dial_centre);
  std::vector<PixelPoint> points;
  for (const ScalePoint& p : scale_points) points.push_back(p.dial_point);
  const std::vector<double> directions = rising_directions(dial_centre, points);
  constexpr Colour olive_light{120, 132, 96}, olive_dark{22, 28, 18}, face{36, 46, 32}, cream{236, 232, 200},
      cyan{64, 204, 214}, orange{244, 104, 40}, hub_light{200, 206, 170}, hub_dark{70, 80, 56};
  bezel_ring(cr, centre, 116.0, bezel_outer_radius, olive_light, olive_dark);
  fill_disc(cr, centre, 116.0, face);
  arc_band(cr, centre, 104.0, 112.0, directions[green_arc_start_point], directions[green_arc_end_point], cyan);
  for (size_t i = 0; i < std::size(scale_points); ++i) {
    const ScalePoint& p = scale_points[i];
    if (p.mark == Mark::none) continue;
    const bool long_mark = p.mark == Mark::labelled || p.mark == Mark::long_plain;
    set_colour(cr, p.red_outer_end ? orange : cream);
    radial_mark(cr, centre, directions[i], long_mark ? 80.0 : 92.0, 102.0, long_mark ? 4.0 : 2.0);
    if (p.label) centred_label(cr, p.label, point_toward(dial_centre, directions[i], 64.0), 22, cream);
  }
  centred_label(cr, "ITT", {centre.x, centre.y - 34}, 18, cream);
  centred_label(cr, "TURBINE", {centre.x, centre.y + 34}, 12, cyan);
  domed_disc(cr, centre, 9.0, hub_light, hub_dark);
}

void rounded_rectangle(cairo_t* cr, double x, double y, double width, double height, double radius) {
  cairo_new_path(cr);
  cairo_arc(cr, x + width - radius, y + radius, radius, -pi / 2, 0);
  cairo_arc(cr, x + width - radius, y + height - radius, radius, 0, pi / 2);
  cairo_arc(cr, x + radius, y + height - radius, radius, pi / 2, pi);
  cairo_arc(cr, x + radius, y + radius, radius, pi, 3 * pi / 2);
  cairo_close_path(cr);
}

// The display bezel in slate with round push buttons and every corner rounded; the screen where
// the shipped one is, in the pitch ladder's own ground colour, so that the ladder's square does
// not show on it.
void draw_slate_bezel(cairo_t* cr) {
  using namespace kestrune;
  constexpr Colour slate_light{96, 110, 122}, slate_dark{34, 40, 48}, screen{8, 8, 8}, button{70, 84, 94},
      button_rim{150, 166, 176}, label{170, 200, 190};
  cairo_pattern_t* shade = cairo_pattern_create_linear(0, 0, bezel_width, bezel_height);
  cairo_pattern_add_color_stop_rgb(shade, 0, slate_light.r / 255.0, slate_light.g / 255.0, slate_light.b / 255.0);
  cairo_pattern_add_color_stop_rgb(shade, 1, slate_dark.r / 255.0, slate_dark.g / 255.0, slate_dark.b / 255.0);
  rounded_rectangle(cr, 0, 0, bezel_width, bezel_height, 26);
  cairo_set_source(cr, shade);
  cairo_fill(cr);
  cairo_pattern_destroy(shade);
  rounded_rectangle(cr, screen_columns.first, screen_rows.first, screen_columns.length(), screen_rows.length(), 12);
  set_colour(cr, screen);
  cairo_fill(cr);
  for (int column : {left_button_column, right_button_column})
    for (int row : button_rows) {
      const PlanePoint c{column + button_size / 2.0, row + button_size / 2.0};
      fill_disc(cr, c, button_size / 2.0, button_rim);
      fill_disc(cr, c, button_size / 2.0 - 2.5, button);
    }
  const char* knob_names[] = {"BRT", "CONT"};
  for (size_t i = 0; i < knob_columns.size(); ++i) {
    const PlanePoint c{static_cast<double>(knob_columns[i]), static_cast<double>(knob_row)};
    domed_disc(cr, c, knob_radius, button_rim, slate_dark);
    centred_label(cr, knob_names[i], {c.x + (i == 0 ? 44.0 : -48.0), c.y}, 12, label);
  }
  centred_label(cr, "KESTRUNE", {bezel_width / 2.0, 44}, 16, label);
}

}  // namespace

std::vector<ExampleSkin> example_skins() {
  return {
      {"Dravel", 0x1000, dravel::dial_size, dravel::dial_size, draw_navy_fuel_flow},
      {"Kestrune", 0x1000, kestrune::bezel_width, kestrune::bezel_height, draw_slate_bezel},
      {"Ombrisk", 0x1000, ombrisk::dial_size, ombrisk::dial_size, draw_olive_itt},
      // The icons show a copy of the face over the background in every lighting state.
      {"Ombrisk", 0x3000, ombrisk::dial_size, ombrisk::dial_size, draw_olive_itt},
  };
}

}  // namespace art
