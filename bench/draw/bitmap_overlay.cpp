/*
 * Renders a picture to PNG, either plain or enlarged with labelled marks over it. Both paths first
 * turn the pixels into premultiplied words; the overlay then wraps those words as a Cairo source,
 * paints them scaled up and draws the marks in the enlarged picture's coordinates. Marks are drawn
 * in list order, so a later one covers an earlier one.
 */
#include "bench/draw/bitmap_overlay.h"

#include <cairo.h>

#include <algorithm>

#include "bench/draw/cairo_handles.h"
#include "bench/draw/png_output.h"
#include "bench/sys/bench_error.h"

namespace bench {

namespace {

// The picture's pixels as Cairo's ARGB32 words, premultiplied.
std::vector<uint32_t> argb_words(const Picture& picture) {
  std::vector<uint32_t> words;
  words.reserve(picture.pixels.size());
  for (const Rgba& p : picture.pixels) {
    // Adding 127 rounds to nearest: a channel of 3 at alpha 128 gives (384 + 127) / 255 = 2, where
    // plain division gives 1.
    const auto premultiplied = [&](uint8_t c) { return static_cast<uint32_t>((c * p.a + 127) / 255); };
    words.push_back(uint32_t{p.a} << 24 | premultiplied(p.r) << 16 | premultiplied(p.g) << 8 | premultiplied(p.b));
  }
  return words;
}

// A mark's colour: magenta for the records' points and boxes, cyan for the bench's hints, both
// outlined in black so that they show on any face.
void stroke_outlined(cairo_t* cr, bool hint) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 3.0);
  // Keeps the path for the second, narrower stroke, which leaves a black rim of (3.0 - 1.4) / 2 =
  // 0.8 pixels on either side.
  cairo_stroke_preserve(cr);
  if (hint)
    cairo_set_source_rgb(cr, 0.0, 0.9, 1.0);
  else
    cairo_set_source_rgb(cr, 1.0, 0.1, 1.0);
  cairo_set_line_width(cr, 1.4);
  cairo_stroke(cr);
}

void label(cairo_t* cr, const std::string& text, double x, double y, double width, double height) {
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text.c_str(), &extents);
  // Right of the mark and above it, moved inside the picture where it would leave it.
  x = std::clamp(x, 2.0, std::max(2.0, width - extents.x_advance - 2));
  // y is the text's baseline, hence the room for its height above. The inner max keeps the upper
  // bound from falling below the lower one, which std::clamp does not allow; text too large for
  // the picture stays at the lower bound.
  y = std::clamp(y, extents.height + 2, std::max(extents.height + 2, height - 2));
  cairo_move_to(cr, x, y);
  cairo_text_path(cr, text.c_str());
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 3.0);
  cairo_stroke_preserve(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_fill(cr);
}

}  // namespace

int overlay_scale(const Picture& picture) {
  const int longer = std::max(picture.width, picture.height);
  // Division rounded up: a longer side of 200 gives (511 + 200) / 200 = 3, so 600 pixels. The
  // longer side must be above zero, as it is the divisor.
  return longer >= 512 ? 1 : (511 + longer) / longer;
}

std::vector<uint8_t> picture_png(const Picture& picture) {
  const std::vector<uint32_t> words = argb_words(picture);
  return encode_png(PixelRows{.data = reinterpret_cast<const uint8_t*>(words.data()),
                              .width = picture.width,
                              .height = picture.height,
                              .stride = picture.width * 4});
}

std::vector<uint8_t> overlay_png(const Picture& picture, const std::vector<OverlayMark>& marks) {
  // The source surface borrows this memory without copying it, so the vector is declared first, to
  // be destroyed last, and must not be resized.
  std::vector<uint32_t> words = argb_words(picture);
  const SurfaceHandle source(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(words.data()),
                                                                 CAIRO_FORMAT_ARGB32, picture.width, picture.height,
                                                                 picture.width * 4));
  const int scale = overlay_scale(picture);
  const int width = picture.width * scale, height = picture.height * scale;
  const SurfaceHandle surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  const ContextHandle context(cairo_create(surface.get()));
  cairo_t* cr = context.get();
  // A context made on a failed surface carries that surface's error, so this one check covers
  // both.
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) throw BenchError("cannot draw the overlay: out of memory");
  cairo_save(cr);
  cairo_scale(cr, scale, scale);
  cairo_set_source_surface(cr, source.get(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  // Back to unscaled units, so that line widths and text keep their size whatever the enlargement.
  cairo_restore(cr);

  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 11.0);
  for (const OverlayMark& m : marks) {
    std::vector<double> dashes = {4.0, 3.0};
    // A dash count of 0 gives a solid line.
    cairo_set_dash(cr, dashes.data(), m.hint ? 2 : 0, 0);
    if (m.width != 0 || m.height != 0) {
      // The half-pixel inset centres the line in the box's outermost pixels: x 10, width 4 at
      // scale 3 runs from 30.5 to 41.5, within pixels 30 to 41.
      cairo_rectangle(cr, m.x * scale + 0.5, m.y * scale + 0.5, m.width * scale - 1.0, m.height * scale - 1.0);
      stroke_outlined(cr, m.hint);
      // The label's outline is stroked too and would otherwise come out dashed.
      cairo_set_dash(cr, nullptr, 0, 0);
      label(cr, m.label, m.x * scale + 3, m.y * scale + 13, width, height);
      continue;
    }
    // At scale 4, x 10 gives a centre of 42 and an arm of 6; small scales keep an arm of 5.
    const double cx = (m.x + 0.5) * scale, cy = (m.y + 0.5) * scale, arm = std::max(5.0, 1.5 * scale);
    cairo_move_to(cr, cx - arm, cy);
    cairo_line_to(cr, cx + arm, cy);
    cairo_move_to(cr, cx, cy - arm);
    cairo_line_to(cr, cx, cy + arm);
    stroke_outlined(cr, m.hint);
    cairo_set_dash(cr, nullptr, 0, 0);
    label(cr, m.label, cx + arm + 2, cy - 3, width, height);
  }
  return encode_png(surface.get());
}

}  // namespace bench
