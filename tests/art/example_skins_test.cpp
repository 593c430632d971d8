// The example re-skins are drawn to the shipped faces' points and sizes: each has the size of the
// bitmap it replaces, the fuel-flow face's marks reach its dial points, and what lies outside each
// round face is transparent, so that it stays the key colour once it is put into its module.
#include "tools/art/example_skins.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "gauges/dravel/fuel_flow_dial.h"

#include "tests/support/published_bitmaps.h"

namespace {

struct Drawn {
  cairo_surface_t* surface;
  explicit Drawn(const art::ExampleSkin& skin)
      : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, skin.width, skin.height)) {
    cairo_t* cr = cairo_create(surface);
    skin.draw(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
  }
  ~Drawn() { cairo_surface_destroy(surface); }
  uint32_t at(int x, int y) const {
    const auto* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    return reinterpret_cast<const uint32_t*>(row)[x];
  }
};

TEST(ExampleSkins, FitTheBitmapsTheyReplaceAndTheirPoints) {
  int skins = 0;
  for (const art::ExampleSkin& skin : art::example_skins()) {
    ++skins;
    bool found = false;
    for (const published::Bitmap& b : published::bitmaps_of(skin.module))
      if (b.id == skin.bitmap) {
        found = true;
        EXPECT_EQ(skin.width, b.width) << skin.module;
        EXPECT_EQ(skin.height, b.height) << skin.module;
      }
    EXPECT_TRUE(found) << skin.module << " has no bitmap " << skin.bitmap;
    const Drawn drawn(skin);
    EXPECT_EQ(drawn.at(0, 0) >> 24, 0u) << skin.module << ": the top-left corner is not transparent";
    EXPECT_EQ(drawn.at(skin.width / 2, skin.height / 2) >> 24, 255u) << skin.module << ": the middle is not opaque";
    if (std::string(skin.module) == "Dravel")
      for (uint32_t i = 0; i < fuel_flow_dial_count; ++i) {
        const DialPoint& p = fuel_flow_dial_table.points[i];
        const uint32_t pixel = drawn.at(p.x, p.y);
        EXPECT_GT(pixel >> 16 & 0xFF, 200u) << "no amber mark at dial point " << i;
        EXPECT_LT(pixel & 0xFF, 120u) << "no amber mark at dial point " << i;
      }
  }
  EXPECT_EQ(skins, 4) << "a face for each gauge, and Ombrisk's copy that its icons show";
}

}  // namespace
