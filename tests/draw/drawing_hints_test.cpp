// The bench's drawing hints are picked by the decoded records, not by the gauge's name: the
// flight display's heading tape and pitch ladder, as the shipped file describes them, get the
// window, strip span and clip of the display's geometry; the other gauges, and a tape or ladder
// whose records say something else, get none.
#include "bench/draw/drawing_hints.h"

#include <gtest/gtest.h>

#include "bench/file/decoded_gauge.h"
#include "bench/file/dib_image.h"

#include "tests/support/test_paths.h"

namespace {

struct Decoded {
  explicit Decoded(const char* module)
      : file(bench::read_module_file(test_paths::module_path(module))), gauge(bench::decode_gauge(file)) {}

  bench::DrawingHints hints() const {
    return bench::drawing_hints_for(gauge.elements(), [this](int32_t id) -> std::optional<std::pair<int, int>> {
      const bench::FileResource* r = bench::find_resource(file, bench::resource_type_bitmap, static_cast<uint32_t>(id));
      if (!r) return std::nullopt;
      const bench::DibImage image = bench::decode_dib(r->data);
      return std::pair{image.width(), image.height()};
    });
  }
  ElementHeader& element(int32_t kind) const {
    for (const bench::ElementNode& node : gauge.elements())
      if (node.element->kind == kind) return *node.element;
    throw std::runtime_error("no element of kind " + std::to_string(kind));
  }

  bench::ModuleFile file;
  bench::DecodedGauge gauge;
};

TEST(DrawingHints, TheFlightDisplaysTapeAndLadderGetTheDisplaysGeometry) {
  const Decoded display("Kestrune");
  const bench::DrawingHints h = display.hints();
  // The window is the 200 x 30 lubber strip; 0 to 360 spans the tape from its left-hand N to its
  // right-hand N (columns 38 to 614); the ladder stays on the screen, columns 49 to 356, rows 80 to 405.
  EXPECT_EQ(h.window_width, 200);
  EXPECT_EQ(h.window_height, 30);
  ASSERT_TRUE(h.x_span.has_value());
  EXPECT_EQ(h.x_span->at_min, 38.0);
  EXPECT_EQ(h.x_span->at_max, 614.0);
  EXPECT_FALSE(h.y_span.has_value());
  ASSERT_TRUE(h.sprite_clip.has_value());
  EXPECT_EQ(h.sprite_clip->x, 49);
  EXPECT_EQ(h.sprite_clip->y, 80);
  EXPECT_EQ(h.sprite_clip->x + h.sprite_clip->width - 1, 356);
  EXPECT_EQ(h.sprite_clip->y + h.sprite_clip->height - 1, 405);
}

TEST(DrawingHints, TheGaugesNameDecidesNothing) {
  Decoded display("Kestrune");
  const_cast<char*>(display.gauge.header()->gauge_name)[0] = 'x';
  EXPECT_TRUE(display.hints().sprite_clip.has_value()) << "a renamed display keeps its hints";

  auto& tape = reinterpret_cast<MovingElement&>(display.element(element_moving));
  tape.x_max = 180.0;
  EXPECT_FALSE(display.hints().window_width.has_value()) << "a tape over another range is not the heading tape";
  tape.x_max = 360.0;
  tape.head.bitmap_id = 0x4003;
  EXPECT_FALSE(display.hints().x_span.has_value()) << "a moving image of another bitmap is not the heading tape";

  auto& ladder = display.element(element_sprite);
  ladder.bitmap_id = 0x2003;  // also 256 x 256, but not the ladder
  EXPECT_FALSE(display.hints().sprite_clip.has_value());
}

TEST(DrawingHints, TheDialsGetNone) {
  for (const char* module : {"Dravel", "Ombrisk"}) EXPECT_TRUE(Decoded(module).hints().empty()) << module;
}

}  // namespace
