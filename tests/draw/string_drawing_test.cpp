// A string element's text drawn from a record made here: in the 0x00BBGGRR colour the record
// names, set in its box by the text flags, and never outside the box.
#include <gtest/gtest.h>

#include <cstring>

#include "bench/draw/canvas.h"
#include "bench/draw/element_drawers.h"
#include "bench/file/module_file.h"

#include "tests/draw/drawn_gauge.h"

namespace {

// Draws text through the real layout and drawing calls onto a black canvas, then scans the canvas
// and judges the result from the ink found: how many pixels, their bounds and the brightest level
// of each channel. The bounds start beyond the canvas on the wrong sides, so the first inked pixel
// sets all four, and a blank drawing keeps a count of 0 with left greater than right. The tests
// therefore assert the count before they trust bounds or colours. One record and one buffer serve
// all draws of a test, so a change made to the record between draws carries over to the next.
struct Ink {
  int count = 0, left = 1 << 20, right = -1, top = 1 << 20, bottom = -1;
  int max_red = 0, max_green = 0, max_blue = 0;
};

// GoogleTest builds a new fixture for each test, so a flag set on the record in one test does not
// reach another.
class StringDrawing : public testing::Test {
 protected:
  // With the origin at (5, 5) the box covers x 45 to 124 and y 25 to 64 of the 200 x 100 canvas.
  // The margin on every side lets ink that leaves the box show up in the scan.
  StringDrawing() : bitmaps(bench::ModuleFile{}, {}), canvas(200, 100) {
    // Clears the whole record first, so that fields not set here read as zero instead of leftover
    // memory.
    std::memset(&element, 0, sizeof element);
    element.head.kind = element_string;
    element.head.bitmap_id = no_bitmap;
    element.head.position = {40, 20};
    element.head.image_flags = image_bit0;
    element.box_size[0] = 80;
    element.box_size[1] = 40;
    std::strcpy(element.font_face, "Arial");
    element.font_weight = 400;
    element.text_length = 6;
    // The record points at the fixture's buffer, which draw() refills before each layout.
    element.text_buffer = buffer;
  }

  Ink draw(const char* text, uint32_t colour, uint32_t flags, bool night = false) {
    // Clearing the buffer and copying at most 15 characters leaves the last byte zero, however
    // long the text is.
    std::memset(buffer, 0, sizeof buffer);
    std::strncpy(buffer, text, sizeof buffer - 1);
    element.text_colour = colour;
    element.text_flags = flags;
    // Prepared anew on each draw, after the text, colour and flags are in the record, so it cannot
    // describe the previous draw.
    const bench::TextLayout layout = bench::prepare_text_layout(element);
    // Black, so that any ink shows; the origin stands at (5, 5) as a root static's position would.
    cairo_t* cr = canvas.context();
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    const bench::FrameState frame{cr, bitmaps, hints, values, night, 5, 5};
    bench::draw_string(frame, element, layout);
    Ink ink;
    for (int y = 0; y < canvas.height(); ++y)
      for (int x = 0; x < canvas.width(); ++x) {
        const uint32_t p = canvas.pixel(x, y);
        // Alpha is ignored and black counts as background, so a text drawn in black would give no
        // ink.
        if ((p & 0xFFFFFF) == 0) continue;
        ++ink.count;
        ink.left = std::min(ink.left, x);
        ink.right = std::max(ink.right, x);
        ink.top = std::min(ink.top, y);
        ink.bottom = std::max(ink.bottom, y);
        // Smoothed edges are mixed with the black behind them and come out darker, so the maximum
        // is the level of a fully covered pixel: the text's own colour.
        ink.max_red = std::max(ink.max_red, channel(p, 16));
        ink.max_green = std::max(ink.max_green, channel(p, 8));
        ink.max_blue = std::max(ink.max_blue, channel(p, 0));
      }
    return ink;
  }

  // The box on the canvas: the origin plus the element's position.
  int box_left() const { return 5 + element.head.position.x; }
  int box_top() const { return 5 + element.head.position.y; }

  bench::GaugeBitmaps bitmaps;
  bench::DrawingHints hints;
  bench::SampledValues values;
  bench::Canvas canvas;
  StringElement element;
  char buffer[16];
};

TEST_F(StringDrawing, TheColourWordIsBlueGreenRedFromTheHighByteDown) {
  // The first three words light one channel each, so any swap of channels fails. In 0x0040FF40 the
  // low byte 0x40 gives red 64, the next gives green 255 and the third gives blue 64.
  const struct {
    uint32_t word;
    int red, green, blue;
  } cases[] = {{0x000000FF, 255, 0, 0}, {0x0000FF00, 0, 255, 0}, {0x00FF0000, 0, 0, 255}, {0x0040FF40, 64, 255, 64}};
  for (const auto& c : cases) {
    const Ink ink = draw("88888", c.word, 0x25);
    ASSERT_GT(ink.count, 50) << std::hex << c.word;
    EXPECT_EQ(ink.max_red, c.red) << "colour word 0x" << std::hex << c.word;
    EXPECT_EQ(ink.max_green, c.green) << "colour word 0x" << std::hex << c.word;
    EXPECT_EQ(ink.max_blue, c.blue) << "colour word 0x" << std::hex << c.word;
  }
}

TEST_F(StringDrawing, TheTextFlagsSetTheLineInItsBoxAndNothingLeavesTheBox) {
  // As the checks below read them, 0x1 centres the line and 0x2 sets it right, else it stands
  // left; 0x4 puts it at mid-height and 0x8 at the bottom, else at the top. 0x25 and 0x05 share
  // the bits 0x1 and 0x4, so they must pass the same checks.
  const struct {
    uint32_t flags;
    const char* where;
  } cases[] = {{0x25, "centre"}, {0x00, "left top"}, {0x02, "right"}, {0x08, "bottom"}, {0x05, "centre middle"}};
  for (const auto& c : cases) {
    const Ink ink = draw("42", 0x00FFFFFF, c.flags);
    ASSERT_GT(ink.count, 20) << c.where;
    EXPECT_GE(ink.left, box_left()) << c.where;
    EXPECT_LT(ink.right, box_left() + element.box_size[0]) << c.where;
    EXPECT_GE(ink.top, box_top()) << c.where;
    EXPECT_LT(ink.bottom, box_top() + element.box_size[1]) << c.where;
    // The right bound is the last inked column, hence the + 1: ink in columns 80 to 89 has its
    // middle at 85, which is 40 from the box's left edge at 45 and so half of its width of 80.
    const double middle = (ink.left + ink.right + 1) / 2.0 - box_left();
    const double box_middle = element.box_size[0] / 2.0;
    if (c.flags & 0x1) {
      EXPECT_NEAR(middle, box_middle, 3.0) << c.where << ": the line should stand across the box's middle";
    } else if (c.flags & 0x2) {
      // The last inked column must be 118 or more of a box ending at 124, which leaves room for
      // the blank margin beside a glyph.
      EXPECT_GT(ink.right, box_left() + element.box_size[0] - 8)
          << c.where << ": the line should end at the right edge";
    } else {
      EXPECT_LT(ink.left, box_left() + 8) << c.where << ": the line should start at the left edge";
    }
    const double vertical = (ink.top + ink.bottom + 1) / 2.0 - box_top();
    if (c.flags & 0x4) {
      EXPECT_NEAR(vertical, element.box_size[1] / 2.0, 4.0) << c.where;
    } else if (c.flags & 0x8) {
      EXPECT_GT(vertical, element.box_size[1] / 2.0) << c.where << ": the line should sit in the lower half";
    } else {
      EXPECT_LT(vertical, element.box_size[1] / 2.0) << c.where << ": the line should sit in the upper half";
    }
  }
}

TEST_F(StringDrawing, ABufferWithoutItsEndOrWithEightBitCharactersIsDrawnWithinItsLength) {
  // text_length 6: at most five characters are shown, whatever follows in the buffer.
  const Ink five = draw("WWWWW", 0x00FFFFFF, 0x00);
  // The buffer now runs on with more letters where the first draw had zeros, so text_length has to
  // stop the line.
  const Ink more = draw("WWWWWWWWWWWWWWW", 0x00FFFFFF, 0x00);
  EXPECT_EQ(more.right, five.right) << "characters at or past text_length were drawn";
  // Bytes 0xB0 and 0xE9 are negative where char is signed, and 0x01 and 0x7F are control
  // characters.
  const Ink latin = draw("\xB0\xE9\x01\x7F", 0x00FFFFFF, 0x00);
  EXPECT_GT(latin.count, 10) << "8-bit and control characters should still draw something";
}

TEST_F(StringDrawing, AtNightAnUnlitTextIsDimmedAndALitOneIsNot) {
  const Ink day = draw("88888", 0x0000FF00, 0x25);
  const Ink night = draw("88888", 0x0000FF00, 0x25, true);
  // By day the green reaches 255, so the dimmed maximum is what dim_channel makes of 255.
  EXPECT_EQ(night.max_green, bench::dim_channel(255)) << "unlit text at night";
  // This bit is what marks the text as lit; it is added to image_bit0, so nothing else differs
  // from the night draw above.
  element.head.image_flags |= image_bit2;
  const Ink lit = draw("88888", 0x0000FF00, 0x25, true);
  EXPECT_EQ(lit.max_green, day.max_green) << "lit text at night";
}

}  // namespace
