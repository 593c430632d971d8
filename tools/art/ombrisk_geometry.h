#pragma once
// Geometry of module Ombrisk's bitmaps, in each bitmap's own pixels. The thirteen dial points are
// the ones the gauge's dial tables hold; each names the mark of the face in its direction.
#include "tools/art/dial_math.h"

namespace art::ombrisk {

inline constexpr int dial_size = 255;
inline constexpr PixelPoint dial_centre{127, 127};

enum class Mark { none, labelled, long_plain, medium, small };

struct ScalePoint {
  PixelPoint dial_point;
  double value;
  Mark mark;            // the mark of the face in this point's direction
  const char* label;    // for labelled marks
  bool red_outer_end;
};

inline constexpr ScalePoint scale_points[] = {
    {{60, 213}, 0, Mark::none, nullptr, false},  // just below the lowest mark
    {{44, 196}, 910, Mark::labelled, "2", true},
    {{26, 164}, 1820, Mark::long_plain, nullptr, false},  // the green arc begins here
    {{21, 128}, 2730, Mark::labelled, "4", false},
    {{23, 100}, 3640, Mark::long_plain, nullptr, false},
    {{33, 77}, 4550, Mark::labelled, "6", false},
    {{49, 54}, 6522, Mark::medium, nullptr, false},  // midway between 6 and 7
    {{68, 38}, 8494, Mark::labelled, "7", false},
    {{96, 24}, 10466, Mark::small, nullptr, false},   // second small mark between 7 and 8
    {{127, 20}, 12438, Mark::small, nullptr, true},   // fourth, at 12 o'clock; the arc ends here
    {{158, 25}, 14410, Mark::small, nullptr, false},  // sixth
    {{187, 38}, 15390, Mark::labelled, "8", false},
    {{192, 48}, 16384, Mark::none, nullptr, false},  // past 8, short of the next small mark
};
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
