/*
 * Finds what a gauge's drawing needs beyond its records by testing every element against a small
 * table. A row pairs a predicate with a function that fills in fields of one DrawingHints shared
 * by the whole gauge. Rows run in table order, and elements in list order within a row, so a later
 * match overwrites the fields an earlier one set.
 */
#include "bench/draw/drawing_hints.h"

#include "gauges/kestrune/display_geometry.h"

namespace bench {

namespace {

namespace display = kestrune_display;

bool bitmap_is(const BitmapSizeOf& size_of, int32_t id, int32_t expected_id, int width, int height) {
  // The id is tested first because GaugeDrawer's size_of throws for an id that was not prepared,
  // such as a negative one. A size of nothing equals no pair, so it does not match.
  return id == expected_id && size_of(id) == std::pair{width, height};
}

struct HintRow {
  const char* what;
  // Whether the row is for this element of a gauge whose root is `root`.
  bool (*matches)(const ElementHeader& element, const ElementHeader& root, const BitmapSizeOf& size_of);
  void (*apply)(DrawingHints& hints);
};

const HintRow hint_rows[] = {
    {"the flight display's heading tape: the moving image of the 651 x 30 tape over the range 0 to 360 is seen "
     "through a window the size of the 200 x 30 lubber-line strip, and 0 to 360 spans the tape from its "
     "left-hand N to its right-hand N, 1.6 pixels a unit",
     [](const ElementHeader& e, const ElementHeader&, const BitmapSizeOf& size_of) {
       const auto* tape = element_as<MovingElement>(&e);
       // The range ends are compared exactly, so a tape with any other range keeps the defaults.
       return tape &&
              bitmap_is(size_of, e.bitmap_id, display::tape_bitmap, display::tape_width, display::tape_height) &&
              tape->x_min == display::tape_range_min && tape->x_max == display::tape_range_max;
     },
     [](DrawingHints& h) {
       h.window_width = display::lubber_width;
       h.window_height = display::lubber_height;
       // The span is 360 x 1.6 = 576 pixels; the default, the full 651, would move the tape about
       // 1.8 pixels a unit.
       h.x_span = StripSpan{.at_min = display::tape_left_north_centre, .at_max = display::tape_right_north_centre};
     }},
    {"the flight display's pitch ladder: the 256 x 256 ladder, a sprite on the 407 x 461 display bezel, stays on "
     "the bezel's screen",
     [](const ElementHeader& e, const ElementHeader& root, const BitmapSizeOf& size_of) {
       return element_as<SpriteElement>(&e) &&
              bitmap_is(size_of, e.bitmap_id, display::ladder_bitmap, display::ladder_size, display::ladder_size) &&
              bitmap_is(size_of, root.bitmap_id, display::bezel_bitmap, display::bezel_width, display::bezel_height);
     },
     [](DrawingHints& h) {
       h.sprite_clip = PixelRect{.x = display::screen_columns.first,
                                 .y = display::screen_rows.first,
                                 .width = display::screen_columns.length(),
                                 .height = display::screen_rows.length()};
     }},
};

}  // namespace

DrawingHints drawing_hints_for(const std::vector<ElementNode>& elements, const BitmapSizeOf& size_of) {
  DrawingHints hints;
  if (elements.empty()) return hints;
  const ElementHeader& root = *elements.front().element;
  for (const HintRow& row : hint_rows)
    for (const ElementNode& node : elements)
      if (row.matches(*node.element, root, size_of)) row.apply(hints);
  return hints;
}

}  // namespace bench
