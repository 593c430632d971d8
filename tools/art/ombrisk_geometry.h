#pragma once
// Geometry of module Ombrisk's bitmaps, in each bitmap's own pixels. The thirteen dial points
// come from the gauge's dial table; each names the mark of the face in its direction.
#include <iterator>

#include "gauges/ombrisk/itt_dial.h"

#include "tools/art/dial_math.h"

namespace art::ombrisk {

inline constexpr int dial_size = 255;
inline constexpr PixelPoint dial_centre{127, 127};

enum class Mark { none, labelled, long_plain, medium, small };

struct ScalePoint {
  PixelPoint dial_point;
  double value;
  Mark mark;          // the mark of the face in this point's direction
  const char* label;  // for labelled marks
  bool red_outer_end;
};

// The mark of the face in the direction of each point of the dial table, in the table's order.
struct MarkAtPoint {
  Mark mark;
  const char* label;
  bool red_outer_end;
};
inline constexpr MarkAtPoint marks_at_points[itt_dial_count] = {
    {Mark::none, nullptr, false},                                       // just below the lowest mark
    {Mark::labelled, "2", true},   {Mark::long_plain, nullptr, false},  // the green arc begins here
    {Mark::labelled, "4", false},  {Mark::long_plain, nullptr, false},
    {Mark::labelled, "6", false},  {Mark::medium, nullptr, false},  // midway between 6 and 7
    {Mark::labelled, "7", false},  {Mark::small, nullptr, false},   // second small mark between 7 and 8
    {Mark::small, nullptr, true},                                   // fourth, at 12 o'clock; the arc ends here
    {Mark::small, nullptr, false},                                  // sixth
    {Mark::labelled, "8", false},  {Mark::none, nullptr, false},    // past 8, short of the next small mark
};
constexpr ScalePoint scale_point(int i) {
  const DialPoint& point = itt_dial_table.points[i];
  const MarkAtPoint& mark = marks_at_points[i];
  return {{point.x, point.y}, point.value, mark.mark, mark.label, mark.red_outer_end};
}
inline constexpr ScalePoint scale_points[] = {
    scale_point(0), scale_point(1), scale_point(2), scale_point(3),  scale_point(4),  scale_point(5),  scale_point(6),
    scale_point(7), scale_point(8), scale_point(9), scale_point(10), scale_point(11), scale_point(12),
};
static_assert(std::size(scale_points) == itt_dial_count);
inline constexpr int green_arc_start_point = 2;  // index into scale_points
inline constexpr int green_arc_end_point = 9;
inline constexpr int mark_7_point = 7;
inline constexpr int mark_8_point = 11;
inline constexpr int small_marks_between_7_and_8 = 7;
inline constexpr int small_marks_past_8 = 1;

// Every mark ends this far out, just inside the dial points (106 to 109 pixels out).
inline constexpr double mark_outer_radius = 103.0;
inline constexpr double long_mark_inner_radius = 84.0;
inline constexpr double medium_mark_inner_radius = 90.0;
inline constexpr double small_mark_inner_radius = 95.0;
inline constexpr double long_mark_width = 3.5;
inline constexpr double small_mark_width = 2.2;
inline constexpr double red_end_inner_radius = 97.0;  // red from here to the outer end
inline constexpr double red_end_width = 4.0;
inline constexpr double label_radius = 68.0;

inline constexpr double green_arc_inner_radius = 116.0;
inline constexpr double green_arc_outer_radius = 124.0;
inline constexpr double face_radius = 124.8;
inline constexpr double bezel_outer_radius = 127.5;
inline constexpr double hub_radius = 10.0;

inline constexpr double screw_radius = 12.0;
inline constexpr PixelPoint screw_centres[] = {{232, 22}, {22, 232}};

// The needle, 95 x 11, pointing right along row 5 from its pivot at the left end.
inline constexpr int needle_width = 95;
inline constexpr int needle_height = 11;
inline constexpr PixelPoint needle_pivot{0, 5};
inline constexpr PixelPoint needle_tip{94, 5};
inline constexpr double needle_notch_depth = 4.5;  // the V cut into the left end, in pixels

}  // namespace art::ombrisk
