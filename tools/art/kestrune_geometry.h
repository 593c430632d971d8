#pragma once
// Where the flight display's art puts its features, in each bitmap's own pixels: the geometry
// that the records and the bench rely on (gauges/kestrune/display_geometry.h), and the details
// only the art and its pixel tests need. Columns and rows are pixel indices of each bitmap
// (origin top-left, y downward); spans are inclusive. Features listed here are drawn
// pixel-aligned in their exact colour, without anti-aliasing, so that a test can find them by
// colour.
#include <array>

#include "gauges/kestrune/display_geometry.h"

namespace art::kestrune {

using namespace kestrune_display;

// ---- Display bezel ----
inline constexpr int screen_corner_radius = 10;
// The upper-left corner of the frame is cut off along the line from (corner_cut, 0) to
// (0, corner_cut); the ground shows beyond it.
inline constexpr int corner_cut = 64;
inline constexpr int frame_corner_radius = 8;  // the other three outer corners
inline constexpr int screw_row = 40;
inline constexpr std::array<int, 2> screw_columns{80, 327};
inline constexpr int screw_radius = 9;
inline constexpr int button_size = 26;
inline constexpr int left_button_column = 11;                         // left edge of the buttons left of the screen
inline constexpr int right_button_column = 369;                       // left edge of the buttons right of the screen
inline constexpr std::array<int, 4> button_rows{108, 189, 271, 352};  // top edges
inline constexpr int knob_row = 433;
inline constexpr std::array<int, 2> knob_columns{66, 341};  // BRT, CONT
inline constexpr int knob_radius = 16;

// ---- Pitch ladder ----

struct Rung {
  int degrees;  // positive above the horizon
  int row;
  bool dashed;  // rungs below the horizon are dashed
};
inline constexpr std::array<Rung, 6> rungs{{
    {10, 106, false},
    {20, 87, false},
    {30, 69, false},
    {-10, 151, true},
    {-20, 170, true},
    {-30, 188, true},
}};
inline constexpr Span rung_columns{106, 148};
// The ends of each rung turn toward the horizon for this many rows beyond the rung's row.
inline constexpr int rung_end_length = 5;
// Dashed rungs: dashes of this length with gaps between, starting at rung_columns.first and
// ending exactly at rung_columns.last (4 dashes of 7 and 3 gaps of 5).
inline constexpr int dash_length = 7;
inline constexpr int dash_gap = 5;
static_assert((rung_columns.length() + dash_gap) % (dash_length + dash_gap) == 0);
// The rung labels stand this far outside the rung's ends.
inline constexpr int rung_label_gap = 4;
// Short centre marks halfway between neighbouring rungs (and between the horizon and the 10s).
inline constexpr std::array<int, 6> centre_mark_rows{117, 96, 78, 141, 161, 179};
inline constexpr Span centre_mark_columns{119, 135};

// ---- Aircraft reference, 256 x 256 ----
inline constexpr int reference_size = 256;
inline constexpr Span reference_line_columns{126, 129};
inline constexpr Span reference_line_rows{0, 64};
inline constexpr Span reference_symbol_columns{104, 150};
inline constexpr Span reference_symbol_rows{126, 135};

// ---- Bank scale, 256 x 256 ----
inline constexpr int bank_size = 256;
inline constexpr int bank_centre = 128;  // the disc's centre pixel, (128, 128)
inline constexpr int bank_disc_radius = 80;
inline constexpr int bank_mark_inner_radius = 84;
inline constexpr int bank_long_mark_outer_radius = 104;
inline constexpr int bank_short_mark_outer_radius = 95;
inline constexpr std::array<int, 7> bank_long_marks{-90, -60, -30, 0, 30, 60, 90};  // degrees
inline constexpr std::array<int, 4> bank_short_marks{-20, -10, 10, 20};
inline constexpr int bank_long_mark_width = 3;
inline constexpr int bank_short_mark_width = 2;

// ---- Fixed aircraft symbol, 245 x 206 ----
inline constexpr int symbol_width = 245;
inline constexpr int symbol_height = 206;
inline constexpr int symbol_centre_column = 122;  // the symbol is mirror-symmetric about it
inline constexpr Span wing_rows{101, 108};
inline constexpr Span left_wing_columns{22, 97};
inline constexpr Span right_wing_columns{147, 222};
inline constexpr int centre_dot_row = 104;
inline constexpr int centre_dot_radius = 7;
inline constexpr int pointer_apex_row = 20;
inline constexpr int pointer_base_row = 40;
inline constexpr int pointer_half_width = 12;
inline constexpr int post_fork_row = 140;  // where the two prongs of the post meet
inline constexpr Span base_rows{170, 205};
inline constexpr int base_top_half_width = 25;
inline constexpr int base_bottom_half_width = 75;

// ---- Heading tape ----
inline constexpr int tape_first_mark = 5;  // left column of the first mark
inline constexpr int tape_last_mark = 645;
inline constexpr int tape_mark_pitch = 8;  // one mark every 5 degrees
inline constexpr int tape_mark_width = 2;
inline constexpr Span tape_long_mark_rows{19, 29};  // every other mark, at the tens of degrees
inline constexpr Span tape_short_mark_rows{24, 29};
// The left-hand N stands over the middle of the mark at columns 37 and 38.
inline constexpr int tape_label_pitch = 48;  // 30 degrees
inline constexpr std::array<const char*, 13> tape_labels{"N",  "33", "30", "W", "24", "21", "S",
                                                         "15", "12", "E",  "6", "3",  "N"};
inline constexpr int tape_label_middle_row = 10;  // labels are centred on this row
static_assert(tape_label_pitch == tape_mark_pitch * 6);
static_assert(tape_left_north_centre + tape_label_pitch * 12 == tape_right_north_centre);
static_assert(tape_mark_pitch == tape_pixels_per_degree * 5);

}  // namespace art::kestrune
