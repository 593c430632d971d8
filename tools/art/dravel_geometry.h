#pragma once
// Geometry of module Dravel's bitmaps, in each bitmap's own pixels. The dial points come from
// the gauge's dial table and the needle's pivot and tip are the ones its records name; the art
// is drawn around them.
#include <iterator>

#include "gauges/dravel/fuel_flow_dial.h"

#include "tools/art/dial_math.h"

namespace art::dravel {

// Fuel-flow dial, 302 x 302.
inline constexpr int dial_size = 302;
inline constexpr PixelPoint dial_centre{150, 150};

// The numbered marks: each ends where its dial point lies, in the point's direction. The points
// and their values are the needle's dial table.
struct NumberedMark {
  PixelPoint dial_point;
  double value;
  const char* label;
};
inline constexpr const char* numbered_mark_labels[fuel_flow_dial_count] = {"0", "2.5", "5", "10"};
constexpr NumberedMark numbered_mark(int i) {
  const DialPoint& point = fuel_flow_dial_table.points[i];
  return {{point.x, point.y}, point.value, numbered_mark_labels[i]};
}
inline constexpr NumberedMark numbered_marks[] = {numbered_mark(0), numbered_mark(1), numbered_mark(2),
                                                  numbered_mark(3)};
static_assert(std::size(numbered_marks) == fuel_flow_dial_count);

// Short marks every 500 up to 5,000 and every 1,000 above, four between each two numbered marks.
inline constexpr double short_mark_values[] = {500, 1000, 1500, 2000, 3000, 3500, 4000, 4500, 6000, 7000, 8000, 9000};

inline constexpr double numbered_mark_inner_radius = 86.0;
inline constexpr double numbered_mark_width = 4.0;
inline constexpr double short_mark_inner_radius = 91.0;
inline constexpr double short_mark_outer_radius = 101.0;
inline constexpr double short_mark_width = 2.5;
inline constexpr double label_radius = 68.0;
inline constexpr double face_radius = 127.0;
inline constexpr double bezel_outer_radius = 149.5;

inline constexpr double screw_radius = 12.0;
inline constexpr PixelPoint screw_centres[] = {{19, 19}, {282, 19}, {19, 282}, {282, 282}};

// Fuel-flow needle, 112 x 25: a pointer along row 12 from column 13 to the tip, over a disc.
inline constexpr int needle_width = 112;
inline constexpr int needle_height = 25;
inline constexpr PixelPoint needle_pivot{6, 12};
inline constexpr PixelPoint needle_tip{111, 12};
inline constexpr int pointer_base_column = 13;
inline constexpr int pointer_base_rows = 15;
inline constexpr PixelPoint needle_disc_centre{12, 12};
inline constexpr double needle_disc_radius = 12.0;

// Fuel-quantity dial, 152 x 152, centred between its two middle pixels.
inline constexpr int quantity_size = 152;
inline constexpr PlanePoint quantity_centre{75.5, 75.5};
struct QuantityMark {
  double gallons;
  const char* label;
};
inline constexpr QuantityMark quantity_marks[] = {{0, "E"}, {25, "25"}, {50, "50"}, {75, "75"}};
inline constexpr double quantity_empty_direction = 240.0;   // E, lower left
inline constexpr double quantity_degrees_per_gallon = 3.2;  // 75 gallons over 240 degrees
inline constexpr double quantity_minor_step = 5.0;          // gallons between small marks
inline constexpr double quantity_face_radius = 61.0;
inline constexpr double quantity_bezel_outer_radius = 74.5;
inline constexpr double quantity_long_mark_inner = 45.0;
inline constexpr double quantity_short_mark_inner = 50.0;
inline constexpr double quantity_mark_outer = 57.0;
inline constexpr double quantity_label_radius = 35.0;
inline constexpr double quantity_screw_radius = 7.0;
inline constexpr PixelPoint quantity_screw_centres[] = {{10, 10}, {141, 10}, {10, 141}, {141, 141}};

}  // namespace art::dravel
