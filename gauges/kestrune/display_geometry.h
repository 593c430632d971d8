#pragma once
// The flight display's geometry, stated once: the bitmaps that the records name and the places in
// them that the records, the art tool and the bench's drawing all rely on. Columns and rows are
// pixel indices of each bitmap (origin top-left, y downward); spans are inclusive. The features
// here are drawn pixel-aligned in their exact colour, so that a test can find them by colour.
#include <cstdint>

namespace kestrune_display {

struct Span {
  int first = 0;
  int last = 0;
  constexpr int length() const { return last - first + 1; }
  constexpr bool contains(int i) const { return i >= first && i <= last; }
};

// ---- Display bezel, the background ----
inline constexpr int32_t bezel_bitmap = 0x1000;
inline constexpr int bezel_width = 407;
inline constexpr int bezel_height = 461;
// The screen, on which the pitch ladder is drawn and beyond which it never shows.
inline constexpr Span screen_columns{49, 356};
inline constexpr Span screen_rows{80, 405};

// ---- Pitch ladder, the sprite, 2 rows a degree of pitch (the sprite's y_scale) ----
inline constexpr int32_t ladder_bitmap = 0x2000;
inline constexpr int ladder_size = 256;
inline constexpr double ladder_rows_per_degree = 2.0;
inline constexpr Span horizon_rows{129, 130};
inline constexpr Span horizon_columns{98, 156};

// ---- Heading tape, the moving image, 1.6 columns a degree ----
inline constexpr int32_t tape_bitmap = 0x4000;
inline constexpr int tape_width = 651;
inline constexpr int tape_height = 30;
inline constexpr double tape_pixels_per_degree = 1.6;
// The tape's range, 0 to 360 (what heading_tape_value returns), spans it from the middle of the
// left-hand N to the middle of the right-hand N: the label for heading h is centred
// (360 - h) * 1.6 columns right of the left-hand N.
inline constexpr double tape_range_min = 0.0;
inline constexpr double tape_range_max = 360.0;
inline constexpr double tape_left_north_centre = 38.0;
inline constexpr double tape_right_north_centre = 614.0;
static_assert(tape_left_north_centre + tape_pixels_per_degree * (tape_range_max - tape_range_min) ==
              tape_right_north_centre);

// ---- Lubber strip, named by no element: the tape is seen through a window of its size ----
inline constexpr int32_t lubber_bitmap = 0x4003;
inline constexpr int lubber_width = 200;
inline constexpr int lubber_height = 30;
inline constexpr Span lubber_columns{98, 101};

}  // namespace kestrune_display
