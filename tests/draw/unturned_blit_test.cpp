// The bench's own paint of unturned bitmaps at whole-pixel places against Cairo's, pixel for
// pixel: the gauges' bitmaps opaque and black transparent, day and night, placed inside, across
// and beyond the canvas's edges, clipped and with a moved user space.
#include "bench/draw/unturned_blit.h"

#include <gtest/gtest.h>

#include "tests/draw/drawn_gauge.h"

namespace {

struct Placement {
  const char* what;
  double move_x, move_y;  // the user space moved by this
  double x, y;            // the bitmap's place in user space
  bool clipped;           // to a rectangle inside the canvas
};

const Placement placements[] = {
    {"at the origin", 0, 0, 0, 0, false},
    {"across the top left edges", 0, 0, -37, -11, false},
    {"across the bottom right edges", 0, 0, 180, 150, false},
    {"clipped", 0, 0, 10, 20, true},
    {"in a moved user space", 13, -7, 20, 30, true},
    {"beyond the canvas", 0, 0, 900, 10, false},
};

Picture paint(cairo_surface_t* bitmap, const Placement& at, bool own) {
  bench::Canvas canvas(240, 200);
  canvas.clear(false);
  cairo_t* cr = canvas.context();
  cairo_save(cr);
  if (at.clipped) {
    cairo_rectangle(cr, 30, 25, 150, 120);
    cairo_clip(cr);
  }
  cairo_translate(cr, at.move_x, at.move_y);
  if (own) {
    EXPECT_TRUE(bench::paint_unturned(cr, bitmap, at.x, at.y)) << at.what;
  } else {
    cairo_set_source_surface(cr, bitmap, at.x, at.y);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
  }
  cairo_restore(cr);
  return picture_of(canvas);
}

TEST(UnturnedBlit, PaintsWhatCairoPaintsPixelForPixel) {
  struct Bitmap {
    const char* module;
    int32_t id;
  };
  // A bezel with a black ground keyed out, a dial, and a strip.
  for (const Bitmap& b : {Bitmap{"Kestrune", 0x1000}, Bitmap{"Dravel", 0x1000}, Bitmap{"Kestrune", 0x4000}}) {
    DrawnGauge g(b.module);
    for (const auto& [transparent, dimmed] : {std::pair{false, false}, {true, false}, {true, true}}) {
      cairo_surface_t* bitmap = g.drawer.bitmaps().surface(b.id, transparent, dimmed);
      for (const Placement& at : placements)
        EXPECT_EQ(first_difference(paint(bitmap, at, true), paint(bitmap, at, false)), "")
            << b.module << " bitmap " << b.id << (transparent ? ", black transparent" : "")
            << (dimmed ? ", dimmed" : "") << ", " << at.what;
    }
  }
}

// Where a pixel of the bitmap would not land on one pixel of the target, Cairo paints.
TEST(UnturnedBlit, LeavesToCairoWhatIsNotAWholePixelCopy) {
  DrawnGauge g("Kestrune");
  cairo_surface_t* bitmap = g.drawer.bitmaps().surface(0x4000, false, false);
  bench::Canvas canvas(100, 100);
  cairo_t* cr = canvas.context();
  EXPECT_FALSE(bench::paint_unturned(cr, bitmap, 0.5, 0));
  cairo_save(cr);
  cairo_scale(cr, 2, 2);
  EXPECT_FALSE(bench::paint_unturned(cr, bitmap, 0, 0));
  cairo_restore(cr);
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  EXPECT_FALSE(bench::paint_unturned(cr, bitmap, 0, 0));
  cairo_restore(cr);
  cairo_push_group(cr);
  EXPECT_FALSE(bench::paint_unturned(cr, bitmap, 0, 0));
  cairo_pattern_destroy(cairo_pop_group(cr));
}

}  // namespace
