// What the image flags make of a drawing: bit 0 makes the colour (0, 0, 0) transparent, bit 30
// leaves that element alone undrawn (its children are still drawn), and at night every element
// without bit 2 is dimmed while lit elements keep their colours.
#include <gtest/gtest.h>

#include "panel/needle_element.h"

#include "bench/file/module_file.h"

#include "tests/draw/drawn_gauge.h"

namespace {

// The background bitmap alone on the panel, composed here from the module's resource: the
// pixels of colour (0, 0, 0) show the panel when the flags hold bit 0.
Picture background_alone(DrawnGauge& g, bool night) {
  const ElementHeader& root = g.root();
  const bench::FileResource* r =
      bench::find_resource(g.session.file(), bench::resource_type_bitmap, static_cast<uint32_t>(root.bitmap_id));
  EXPECT_NE(r, nullptr);
  const bench::DibImage image = bench::decode_dib(r->data);
  Picture p;
  p.width = g.canvas.width();
  p.height = g.canvas.height();
  p.pixels.assign(static_cast<size_t>(p.width) * p.height, panel_pixel(night));
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const bench::Rgb c = image.at(x, y);
      if ((root.image_flags & image_bit0) && c == bench::Rgb{0, 0, 0}) continue;
      const auto ch = [night](uint8_t v) { return static_cast<uint32_t>(night ? bench::dim_channel(v) : v); };
      p.pixels[static_cast<size_t>(y + root.position.y) * p.width + x + root.position.x] =
          0xFF000000u | ch(c.r) << 16 | ch(c.g) << 8 | ch(c.b);
    }
  return p;
}

TEST(ImageFlags, AHiddenNeedleLeavesOnlyTheBackgroundWithItsBlackTransparent) {
  DrawnGauge g("Dravel");
  for (bool night : {false, true}) {
    const Picture drawn =
        g.draw({{138, 5000}}, night, [](const bench::ElementNode& n) { return is_kind(n, element_needle); });
    EXPECT_EQ(first_difference(drawn, background_alone(g, night)), "") << (night ? "night" : "day");
  }
}

TEST(ImageFlags, AHiddenBackgroundLeavesItsNeedleDrawnOnThePanel) {
  DrawnGauge g("Dravel");
  const Picture drawn = g.draw({{138, 5000}}, false, [](const bench::ElementNode& n) { return n.parent == nullptr; });
  const auto& needle = *reinterpret_cast<const NeedleElement*>(g.of_kind(element_needle)[0]->element);
  const double px = g.root().position.x + needle.head.position.x + 0.5;
  const double py = g.root().position.y + needle.head.position.y + 0.5;
  int needle_pixels = 0;
  for (int y = 0; y < drawn.height; ++y)
    for (int x = 0; x < drawn.width; ++x) {
      if (drawn.at(x, y) == panel_pixel()) continue;
      ++needle_pixels;
      // Nothing but the needle: every pixel that is not the panel lies within its reach.
      EXPECT_LE(std::hypot(x + 0.5 - px, y + 0.5 - py), 112.0) << "pixel (" << x << ", " << y << ") is drawn";
    }
  EXPECT_GT(needle_pixels, 200) << "the needle, a child of the hidden background, should still be drawn";
}

TEST(ImageFlags, AtNightTheUnlitFuelFlowGaugeIsDimmedEverywhere) {
  DrawnGauge g("Dravel");
  const Picture day = g.draw({{138, 2500}});
  const Picture night = g.draw({{138, 2500}}, true);
  int brighter = 0;
  for (size_t i = 0; i < day.pixels.size(); ++i)
    for (int shift : {0, 8, 16})
      if (channel(night.pixels[i], shift) > bench::dim_channel(static_cast<uint8_t>(channel(day.pixels[i], shift))) + 1)
        ++brighter;
  EXPECT_EQ(brighter, 0) << "channels brighter at night than the day's dimmed";
}

// Ombrisk's variants differ only in bit 2: variant B (cell 1) is lit, variant A (cell 0) is not.
TEST(ImageFlags, AtNightOnlyTheLitVariantOfTheTurbineGaugeKeepsItsDayColours) {
  DrawnGauge g("Ombrisk");
  for (int32_t cell : {0, 1}) {
    g.session.host().set_named("itt2_on", cell);
    const Picture day = g.draw({{144, 6522}});
    const Picture night = g.draw({{144, 6522}}, true);
    int same = 0, dimmed = 0, other = 0;
    for (size_t i = 0; i < day.pixels.size(); ++i) {
      if (day.pixels[i] == panel_pixel()) continue;  // where the face is transparent
      if (night.pixels[i] == day.pixels[i]) {
        ++same;
      } else if (colour_distance(night.pixels[i], 0xFF000000u | bench::dim_channel(channel(day.pixels[i], 16)) << 16 |
                                                      bench::dim_channel(channel(day.pixels[i], 8)) << 8 |
                                                      bench::dim_channel(channel(day.pixels[i], 0))) <=
                 2) {  // rounding at the needle's edges
        ++dimmed;
      } else {
        ++other;
      }
    }
    const int total = same + dimmed + other;
    if (cell == 1) {
      EXPECT_EQ(same, total) << "cell 1 shows the lit variant, which keeps its day colours; " << dimmed + other
                             << " pixels changed";
    } else {
      // Pixels that are black by day stay black when dimmed; every other one is dimmed.
      EXPECT_EQ(other, 0) << "cell 0: pixels neither dimmed nor the same";
      EXPECT_GT(dimmed, total / 2) << "cell 0 shows the unlit variant, which is dimmed at night";
    }
  }
}

// The update hides one icon-and-needle pair (bit 30). With the other pair left out by the test as
// well, nothing but the background may remain: the pair the gauge hides leaves no pixel.
TEST(ImageFlags, ThePairTheTurbineGaugeHidesLeavesNoPixel) {
  DrawnGauge g("Ombrisk");
  for (int32_t cell : {0, 1}) {
    g.session.host().set_named("itt2_on", cell);
    g.draw({{144, 3640}});
    int hidden_by_gauge = 0;
    for (const bench::ElementNode& n : g.session.elements())
      hidden_by_gauge += (n.element->image_flags & image_hidden) != 0;
    EXPECT_EQ(hidden_by_gauge, 2) << "cell " << cell << ": elements carrying bit 30 after the update";
    const Picture only_hidden_pair = g.draw_again(false, [](const bench::ElementNode& n) {
      return n.parent != nullptr && !(n.element->image_flags & image_hidden);
    });
    EXPECT_EQ(first_difference(only_hidden_pair, background_alone(g, false)), "") << "cell " << cell;
  }
}

}  // namespace
