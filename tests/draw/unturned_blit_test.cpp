// The bench's own paint of unturned bitmaps at whole-pixel places against Cairo's, pixel for
// pixel: the gauges' bitmaps opaque and black transparent, day and night, placed inside, across
// and beyond the canvas's edges, clipped and with a moved user space; and a window composed of
// a ground and such bitmaps laid over it, against Cairo's copy of the ground and paints over it.
#include "bench/draw/unturned_blit.h"

#include <gtest/gtest.h>

#include <vector>

#include "bench/draw/box_paint.h"
#include "bench/draw/cairo_handles.h"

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

// A copy of `bitmap` as an RGB24 surface whose pixels' top bytes hold anything (Cairo leaves them
// undefined): each a different value.
bench::SurfaceHandle rgb24_copy(cairo_surface_t* bitmap, int width, int height) {
  bench::SurfaceHandle copy(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
  cairo_t* cr = cairo_create(copy.get());
  cairo_set_source_surface(cr, bitmap, 0, 0);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_REPEAT);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(copy.get());
  unsigned char* data = cairo_image_surface_get_data(copy.get());
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * cairo_image_surface_get_stride(copy.get()));
    for (int x = 0; x < width; ++x) row[x] = (row[x] & 0xFFFFFFu) | static_cast<uint32_t>((x * 7 + y * 13) & 0xFF) << 24;
  }
  cairo_surface_mark_dirty(copy.get());
  return copy;
}

struct Layout {
  const char* what;
  std::vector<std::pair<int, int>> places;  // of the bitmaps, in order
};

TEST(UnturnedBlit, ComposesWhatCairoComposesPixelForPixel) {
  DrawnGauge g("Kestrune");
  // The bezel with its black ground keyed out (clear and opaque pixels), a strip, the bezel
  // dimmed, and a disc of partly clear colour with soft edges, over a ground drawn from the bezel.
  bench::Canvas disc(150, 130);
  disc.clear(false, bench::no_ground);
  cairo_set_source_rgba(disc.context(), 0.9, 0.3, 0.1, 0.6);
  cairo_arc(disc.context(), 70, 60, 55.3, 0, 6.3);
  cairo_fill(disc.context());
  const std::vector<cairo_surface_t*> bitmaps{g.drawer.bitmaps().surface(0x1000, true, false),
                                              g.drawer.bitmaps().surface(0x4000, true, false),
                                              g.drawer.bitmaps().surface(0x1000, true, true), disc.surface()};
  constexpr int width = 700, height = 560;
  const bench::SurfaceHandle ground = rgb24_copy(g.drawer.bitmaps().surface(0x1000, false, false), width, height);
  const Layout layouts[] = {
      {"none", {}},
      {"side by side", {{0, 0}, {450, 20}, {250, 100}, {430, 400}}},
      {"overlapping", {{10, 10}, {60, 40}, {100, 90}, {150, 170}}},
      {"across the edges", {{-50, -30}, {600, 480}, {-20, 400}, {633, -41}}},
      {"beyond the window", {{800, 10}, {10, -900}, {40, 50}, {-150, 0}}},
  };
  for (const Layout& layout : layouts) {
    std::vector<bench::PlacedPicture> placed;
    for (size_t i = 0; i < layout.places.size(); ++i)
      placed.push_back({bitmaps[i], layout.places[i].first, layout.places[i].second});
    bench::Canvas own(width, height), cairo(width, height);
    own.clear(false);
    ASSERT_TRUE(bench::compose_unturned(own.surface(), ground.get(), placed)) << layout.what;
    cairo.clear(false);
    cairo_t* cr = cairo.context();
    bench::paint_into_box(cr, ground.get(), 0, 0, width, height);
    for (const bench::PlacedPicture& p : placed)
      bench::paint_into_box(cr, p.picture, p.x, p.y, cairo_image_surface_get_width(p.picture),
                            cairo_image_surface_get_height(p.picture), bench::BoxPaint::over);
    EXPECT_EQ(first_difference(picture_of(own), picture_of(cairo)), "") << layout.what;
  }
}

// The composition takes image surfaces of the formats and sizes it knows, and leaves the rest.
TEST(UnturnedBlit, LeavesToCairoWhatIsNotAWindowOfItsGround) {
  DrawnGauge g("Kestrune");
  cairo_surface_t* bitmap = g.drawer.bitmaps().surface(0x4000, true, false);
  bench::Canvas canvas(100, 80);
  const bench::SurfaceHandle ground(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 100, 80));
  const bench::SurfaceHandle smaller(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 100, 79));
  const bench::SurfaceHandle argb(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 100, 80));
  const bench::SurfaceHandle mask(cairo_image_surface_create(CAIRO_FORMAT_A8, 10, 10));
  const std::vector<bench::PlacedPicture> one{{bitmap, 0, 0}}, masked{{mask.get(), 0, 0}};
  EXPECT_FALSE(bench::compose_unturned(canvas.surface(), smaller.get(), one));
  EXPECT_FALSE(bench::compose_unturned(canvas.surface(), argb.get(), one));
  EXPECT_FALSE(bench::compose_unturned(ground.get(), ground.get(), {}));
  EXPECT_FALSE(bench::compose_unturned(canvas.surface(), ground.get(), masked));
  EXPECT_TRUE(bench::compose_unturned(canvas.surface(), ground.get(), one));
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
