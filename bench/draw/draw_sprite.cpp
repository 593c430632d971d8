#include <algorithm>
#include <cmath>
#include <numbers>

#include "bench/draw/element_drawers.h"

namespace bench {

namespace {

// A shift far off the canvas draws nothing wherever it stops, so values beyond any gauge's size
// (and values that are not numbers, which do not shift) are held where Cairo keeps its precision.
double bounded_shift(double pixels) {
  if (!std::isfinite(pixels)) return std::isnan(pixels) ? 0.0 : (pixels > 0 ? 1e5 : -1e5);
  return std::clamp(pixels, -1e5, 1e5);
}

}  // namespace

// The bitmap stands at the element's position, shifted by value x factor pixels on each axis
// (y grows downward), and turned by value x factor degrees (clockwise on the screen) about
// second_point, a fixed point of the gauge: so the shift runs along the turned axes, as a
// pitch ladder moves across a banked horizon. Drawn only inside the gauge's sprite clip.
void draw_sprite(const FrameState& frame, const SpriteElement& element) {
  const ElementHeader& head = element.head;
  const double shift_x = bounded_shift(frame.values.shown(&element.x_variable) * element.x_scale);
  const double shift_y = bounded_shift(frame.values.shown(&element.y_variable) * element.y_scale);
  const double turn_degrees = frame.values.shown(&element.angle_variable) * element.angle_scale;
  cairo_t* cr = frame.cr;
  cairo_save(cr);
  if (frame.hints.sprite_clip) {
    const PixelRect& clip = *frame.hints.sprite_clip;
    cairo_rectangle(cr, frame.origin_x + clip.x, frame.origin_y + clip.y, clip.width, clip.height);
    cairo_clip(cr);
  }
  const double pivot_x = frame.origin_x + head.second_point.x + 0.5;
  const double pivot_y = frame.origin_y + head.second_point.y + 0.5;
  cairo_translate(cr, pivot_x, pivot_y);
  if (std::isfinite(turn_degrees)) cairo_rotate(cr, std::fmod(turn_degrees, 360.0) * std::numbers::pi / 180.0);
  cairo_translate(cr, -pivot_x, -pivot_y);
  const double x = frame.origin_x + head.position.x + shift_x;
  const double y = frame.origin_y + head.position.y + shift_y;
  paint_turned_at(frame, head, x, y);
  cairo_restore(cr);
}

}  // namespace bench
