// The reduction to 256 colours: exact colours survive where the picture holds them, a picture
// of few colours comes through unchanged, and the module art loses little in the reduction.
#include "tools/art/palette_reduction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "tools/art/art_bitmap.h"
#include "tools/art/render_art.h"

namespace {

using art::Colour;

int channel_error(Colour a, Colour b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

TEST(PaletteReduction, FewColoursComeThroughUnchanged) {
  std::vector<Colour> pixels;
  for (int i = 0; i < 250; ++i) pixels.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 7});
  const art::IndexedImage image = art::reduce_to_palette(25, 10, pixels, {{0, 0, 0}, {255, 255, 255}});
  EXPECT_EQ(image.palette[0], (Colour{0, 0, 0}));
  EXPECT_EQ(image.palette[1], (Colour{255, 255, 255}));
  for (size_t i = 0; i < pixels.size(); ++i) ASSERT_EQ(image.palette[image.indices[i]], pixels[i]) << "pixel " << i;
}

// A smooth two-dimensional ramp of 16,384 colours with exact colours strewn over it, some of
// them close to ramp colours so that the nearest-colour search would also find neighbours.
TEST(PaletteReduction, ExactColoursSurviveAManyColouredPicture) {
  const std::vector<Colour> exact = {{0, 0, 0}, {0, 8, 8}, {64, 64, 130}, {255, 255, 255}, {2, 2, 3}};
  constexpr int size = 128;
  std::vector<Colour> pixels;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      pixels.push_back({static_cast<uint8_t>(2 * x), static_cast<uint8_t>(2 * y), static_cast<uint8_t>(x + y)});
  for (size_t i = 0; i < pixels.size(); i += 97) pixels[i] = exact[(i / 97) % exact.size()];

  const art::IndexedImage image = art::reduce_to_palette(size, size, pixels, exact);
  for (size_t k = 0; k < exact.size(); ++k) EXPECT_EQ(image.palette[k], exact[k]) << "palette entry " << k;
  double squared = 0;
  for (size_t i = 0; i < pixels.size(); ++i) {
    const Colour got = image.palette[image.indices[i]];
    if (i % 97 == 0) {
      ASSERT_EQ(image.indices[i], (i / 97) % exact.size()) << "pixel " << i << " of an exact colour";
      continue;
    }
    squared += std::pow(got.r - pixels[i].r, 2) + std::pow(got.g - pixels[i].g, 2) + std::pow(got.b - pixels[i].b, 2);
  }
  const double rms = std::sqrt(squared / (3.0 * pixels.size()));
  EXPECT_LT(rms, 5.0) << "root-mean-square channel error over the ramp";
}

TEST(PaletteReduction, RefusesMoreExactColoursThanThePaletteHolds) {
  std::vector<Colour> exact;
  for (int i = 0; i < 257; ++i) exact.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 0});
  EXPECT_THROW(art::reduce_to_palette(1, 1, {{0, 0, 0}}, exact), std::invalid_argument);
  EXPECT_THROW(art::reduce_to_palette(2, 2, {{0, 0, 0}}, {}), std::invalid_argument) << "pixel count";
}

// On the real art: every pixel drawn in an exact colour keeps it, and no other pixel moves far.
TEST(PaletteReduction, ModuleArtKeepsItsKeyColoursAndLosesLittle) {
  std::vector<art::ArtBitmap> bitmaps = art::dravel_art();
  for (art::ArtBitmap& b : art::ombrisk_art()) bitmaps.push_back(std::move(b));
  for (const art::ArtBitmap& bitmap : bitmaps) {
    if (!bitmap.copy_of.empty()) continue;
    SCOPED_TRACE(bitmap.file);
    const std::vector<Colour> drawn = art::draw_over_ground(bitmap);
    const art::IndexedImage image = art::reduce_to_palette(bitmap.width, bitmap.height, drawn, bitmap.exact_colours);
    int worst = 0;
    for (size_t i = 0; i < drawn.size(); ++i) {
      const Colour got = image.palette[image.indices[i]];
      for (const Colour& key : bitmap.exact_colours) {
        if (drawn[i] != key) continue;
        ASSERT_EQ(got, key) << "pixel " << i << " drawn in an exact colour";
      }
      worst = std::max(worst, channel_error(got, drawn[i]));
    }
    EXPECT_LE(worst, 12) << "largest channel error of any pixel";
  }
}

}  // namespace
