#include "bench/draw/drawing_hints.h"

namespace bench {

DrawingHints drawing_hints_for(const std::string& gauge_name) {
  if (gauge_name == "v62_Kestrune") {
    // The heading tape is seen through a window the size of the 200 x 30 lubber-line strip
    // (bitmap 0x4003), and 0 to 360 spans the tape from its left-hand N to its right-hand N,
    // 1.6 pixels a unit. The pitch ladder stays on the display's screen inside the bezel.
    return DrawingHints{
        .window_width = 200,
        .window_height = 30,
        .x_span = StripSpan{.at_min = 38.0, .at_max = 614.0},
        .y_span = std::nullopt,
        .sprite_clip = PixelRect{.x = 49, .y = 80, .width = 356 - 49 + 1, .height = 405 - 80 + 1},
    };
  }
  return {};
}

}  // namespace bench
