// The committed bitmaps of module Kestrune, read back from gauges/kestrune/art: the pixels that
// the gauge's records and the bench rely on (the ladder's horizon bar and rungs, the tape's marks
// and labels, the screen the sprite is clipped to, the lubber line) in their exact colours. Their
// header fields and grounds are checked with the other modules' (tests/art/art_headers_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "bench/file/dib_image.h"

#include "tests/support/test_paths.h"
#include "tools/art/kestrune_geometry.h"

namespace bench {
void PrintTo(const Rgb& c, std::ostream* os) { *os << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ")"; }
}  // namespace bench

namespace {

namespace geo = art::kestrune;
using bench::DibImage;
using bench::Rgb;

constexpr Rgb black{0, 0, 0};
constexpr Rgb white{255, 255, 255};
constexpr Rgb screen{8, 0, 16};
constexpr Rgb ladder_green{64, 255, 64};
constexpr Rgb ladder_ground{8, 8, 8};
constexpr Rgb display_green{99, 255, 99};
constexpr Rgb strip_ground{1, 1, 1};
constexpr Rgb bank_ground{25, 21, 16};

std::string art_path(const std::string& file) { return test_paths::source_dir() + "/gauges/kestrune/art/" + file; }

const DibImage& art(const std::string& file) {
  static std::map<std::string, DibImage> loaded;
  auto it = loaded.find(file);
  if (it == loaded.end()) it = loaded.emplace(file, bench::read_bmp_file(art_path(file))).first;
  return it->second;
}

std::string describe(Rgb c) {
  std::ostringstream out;
  bench::PrintTo(c, &out);
  return out.str();
}

// Checks every pixel of columns x0..x1, rows y0..y1 (inclusive) with ok; returns "" when all
// pass, otherwise how many failed and the first few, with their colours.
std::string wrong_pixels(const DibImage& image, int x0, int y0, int x1, int y1, const std::function<bool(Rgb)>& ok) {
  int wrong = 0;
  std::ostringstream first;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      if (!ok(image.at(x, y)) && ++wrong <= 4)
        first << " (" << x << ", " << y << ") is " << describe(image.at(x, y)) << ";";
  if (wrong == 0) return "";
  return std::to_string(wrong) + " pixels wrong:" + first.str();
}

std::function<bool(Rgb)> is(Rgb expected) {
  return [expected](Rgb c) { return c == expected; };
}
std::function<bool(Rgb)> is_not(Rgb unwanted) {
  return [unwanted](Rgb c) { return c != unwanted; };
}
bool bright(Rgb c) { return c.r >= 150 && c.g >= 150 && c.b >= 150; }

// Runs of consecutive columns first..last of one row for which ink holds, as (first, last).
std::vector<std::pair<int, int>> runs_in_row(const DibImage& image, int row, int first, int last,
                                             const std::function<bool(Rgb)>& ink) {
  std::vector<std::pair<int, int>> runs;
  for (int x = first; x <= last; ++x) {
    if (!ink(image.at(x, row))) continue;
    if (!runs.empty() && runs.back().second == x - 1)
      runs.back().second = x;
    else
      runs.emplace_back(x, x);
  }
  return runs;
}

// ---- Display bezel ----

TEST(KestruneBezel, ScreenColourFillsTheScreenAndNothingElse) {
  const DibImage& bezel = art("display_bezel.bmp");
  const int left = 49, right = 356, top = 80, bottom = 405;
  const int r = geo::screen_corner_radius;
  // Inside, apart from the rounded corners.
  EXPECT_EQ(wrong_pixels(bezel, left + r, top, right - r, bottom, is(screen)), "");
  EXPECT_EQ(wrong_pixels(bezel, left, top + r, right, bottom - r, is(screen)), "");
  // The corners are rounded off.
  for (auto [x, y] : {std::pair{left, top}, {right, top}, {left, bottom}, {right, bottom}})
    EXPECT_NE(bezel.at(x, y), screen) << "screen corner (" << x << ", " << y << ") is square";
  // Nowhere outside.
  EXPECT_EQ(wrong_pixels(bezel, 0, 0, 406, top - 1, is_not(screen)), "") << "above the screen";
  EXPECT_EQ(wrong_pixels(bezel, 0, bottom + 1, 406, 460, is_not(screen)), "") << "below";
  EXPECT_EQ(wrong_pixels(bezel, 0, top, left - 1, bottom, is_not(screen)), "") << "left of it";
  EXPECT_EQ(wrong_pixels(bezel, right + 1, top, 406, bottom, is_not(screen)), "") << "right";
}

TEST(KestruneBezel, GreyFrameWithTheUpperLeftCornerCutOff) {
  const DibImage& bezel = art("display_bezel.bmp");
  // Ground in the cut-off corner: every pixel well beyond the cut line.
  for (int y = 0; y <= 50; ++y)
    for (int x = 0; x + y <= 50; ++x)
      ASSERT_EQ(bezel.at(x, y), black) << "cut-off corner at (" << x << ", " << y << ")";
  // Grey frame round the screen: top, left, right and bottom bands and the upper-left beyond
  // the cut.
  const auto grey = [](Rgb c) {
    const int hi = std::max({c.r, c.g, c.b}), lo = std::min({c.r, c.g, c.b});
    return hi - lo <= 16 && lo >= 40 && hi <= 200;
  };
  for (auto [x, y] :
       {std::pair{200, 20}, {200, 65}, {24, 240}, {381, 240}, {200, 455}, {40, 40}, {395, 10}, {10, 450}, {400, 450}})
    EXPECT_TRUE(grey(bezel.at(x, y))) << "frame at (" << x << ", " << y << ") is " << describe(bezel.at(x, y))
                                      << ", not grey";
}

// ---- Pitch ladder ----

TEST(KestrunePitchLadder, HorizonBarOnRows129And130FromColumn98To156) {
  const DibImage& ladder = art("pitch_ladder.bmp");
  EXPECT_EQ(wrong_pixels(ladder, 98, 129, 156, 130, is(ladder_green)), "") << "the bar";
  for (int row : {129, 130}) {
    EXPECT_NE(ladder.at(97, row), ladder_green) << "bar starts before column 98, row " << row;
    EXPECT_NE(ladder.at(157, row), ladder_green) << "bar runs past column 156, row " << row;
  }
  EXPECT_EQ(wrong_pixels(ladder, 98, 128, 156, 128, is_not(ladder_green)), "")
      << "the bar is thicker than rows 129 and 130 (row 128)";
  EXPECT_EQ(wrong_pixels(ladder, 98, 131, 156, 131, is_not(ladder_green)), "")
      << "the bar is thicker than rows 129 and 130 (row 131)";
}

struct RungCase {
  int degrees;
  int row;
  bool dashed;
};
constexpr RungCase rung_cases[] = {
    {10, 106, false}, {20, 87, false}, {30, 69, false}, {-10, 151, true}, {-20, 170, true}, {-30, 188, true},
};

TEST(KestrunePitchLadder, RungsSolidAboveDashedBelowWithEndsTurnedToTheHorizon) {
  const DibImage& ladder = art("pitch_ladder.bmp");
  const geo::Span extent = geo::rung_columns;
  for (const RungCase& rung : rung_cases) {
    SCOPED_TRACE("rung for " + std::to_string(rung.degrees) + " on row " + std::to_string(rung.row));
    const auto runs = runs_in_row(ladder, rung.row, extent.first, extent.last, is(ladder_green));
    ASSERT_FALSE(runs.empty()) << "no green on the rung's row";
    EXPECT_EQ(runs.front().first, extent.first) << "rung's left end";
    EXPECT_EQ(runs.back().second, extent.last) << "rung's right end";
    if (rung.dashed)
      EXPECT_GE(runs.size(), 3u) << "a rung below the horizon is dashed";
    else
      EXPECT_EQ(runs.size(), 1u) << "a rung above the horizon is solid";
    // One row thick: nothing green just above and below its middle.
    EXPECT_NE(ladder.at(127, rung.row - 1), ladder_green);
    EXPECT_NE(ladder.at(127, rung.row + 1), ladder_green);
    // The short ends turn toward the horizon and not away from it.
    const int toward = rung.degrees > 0 ? 1 : -1;
    for (int end : {extent.first, extent.last}) {
      EXPECT_EQ(ladder.at(end, rung.row + 3 * toward), ladder_green)
          << "end at column " << end << " does not turn toward the horizon";
      EXPECT_NE(ladder.at(end, rung.row - 3 * toward), ladder_green)
          << "end at column " << end << " turns away from the horizon";
    }
  }
}

TEST(KestrunePitchLadder, EveryRungLabelledAtBothEnds) {
  const DibImage& ladder = art("pitch_ladder.bmp");
  const auto ink = is_not(ladder_ground);
  for (const RungCase& rung : rung_cases) {
    SCOPED_TRACE("rung for " + std::to_string(rung.degrees));
    const int first = geo::rung_columns.first, last = geo::rung_columns.last;
    int left_ink = 0, right_ink = 0;
    for (int y = rung.row - 6; y <= rung.row + 6; ++y) {
      left_ink += int(runs_in_row(ladder, y, first - 24, first - 2, ink).size());
      right_ink += int(runs_in_row(ladder, y, last + 2, last + 24, ink).size());
    }
    // Two digits give at least two strokes on most rows.
    EXPECT_GE(left_ink, 8) << "no label left of the rung";
    EXPECT_GE(right_ink, 8) << "no label right of the rung";
  }
}

TEST(KestrunePitchLadder, ShortCentreMarkBetweenNeighbouringRungs) {
  const DibImage& ladder = art("pitch_ladder.bmp");
  // Rows of the ladder from top to bottom, horizon included; between each neighbouring pair,
  // exactly one short green mark crosses the middle column.
  const int rows[] = {69, 87, 106, 129, 130, 151, 170, 188};
  for (size_t i = 0; i + 1 < std::size(rows); ++i) {
    if (rows[i] == 129) continue;  // the two rows of the horizon bar
    SCOPED_TRACE("between rows " + std::to_string(rows[i]) + " and " + std::to_string(rows[i + 1]));
    std::vector<int> mark_rows;
    for (int y = rows[i] + 1; y < rows[i + 1]; ++y)
      if (ladder.at(127, y) == ladder_green) mark_rows.push_back(y);
    ASSERT_EQ(mark_rows.size(), 1u) << "expected one one-row centre mark";
    const auto runs = runs_in_row(ladder, mark_rows[0], 0, 255, is(ladder_green));
    ASSERT_EQ(runs.size(), 1u);
    const int length = runs[0].second - runs[0].first + 1;
    EXPECT_LT(length, geo::rung_columns.length() / 2) << "the centre mark is not short";
    EXPECT_LT(std::abs(runs[0].first + runs[0].second - 2 * 127), 3) << "not centred";
  }
}

// ---- Heading tape ----

bool mark_column(int x) { return x >= 5 && x <= 646 && (x - 5) % 8 < 2; }

TEST(KestruneHeadingTape, MarksTwoPixelsWideEveryEightFromColumn5To645) {
  const DibImage& tape = art("heading_tape.bmp");
  // Every row that the marks reach: green exactly in the mark columns.
  for (int y = geo::tape_short_mark_rows.first; y < tape.height(); ++y)
    for (int x = 0; x < tape.width(); ++x)
      ASSERT_EQ(tape.at(x, y) == display_green, mark_column(x))
          << "column " << x << " row " << y << " is " << describe(tape.at(x, y))
          << (mark_column(x) ? ", expected a mark" : ", expected no mark");
}

TEST(KestruneHeadingTape, EveryOtherMarkLongerWithLongOnesAtTheTens) {
  const DibImage& tape = art("heading_tape.bmp");
  std::vector<int> lengths;
  for (int x = 5; x <= 645; x += 8) {
    int length = 0;
    for (int y = tape.height() - 1; y >= 0 && tape.at(x, y) == display_green && tape.at(x + 1, y) == display_green; --y)
      ++length;
    lengths.push_back(length);
  }
  ASSERT_EQ(lengths.size(), 81u);
  for (size_t k = 0; k < lengths.size(); ++k) {
    EXPECT_EQ(lengths[k], lengths[k % 2]) << "mark " << k << " at column " << 5 + 8 * k;
  }
  EXPECT_GT(lengths[0], lengths[1]) << "marks do not alternate long and short";
  EXPECT_GE(lengths[1], 3) << "short marks too short to see";
  // The mark under the left-hand N, columns 37 and 38, is one at the tens: long.
  EXPECT_EQ(lengths[4], lengths[0]);
}

struct LabelCase {
  const char* text;
  int heading;
};
constexpr LabelCase tape_labels[] = {
    {"N", 360},  {"33", 330}, {"30", 300}, {"W", 270}, {"24", 240}, {"21", 210}, {"S", 180},
    {"15", 150}, {"12", 120}, {"E", 90},   {"6", 60},  {"3", 30},   {"N", 0},
};

TEST(KestruneHeadingTape, LabelForHeadingHCentredAt38Plus1Point6Times360MinusH) {
  const DibImage& tape = art("heading_tape.bmp");
  const int label_bottom = geo::tape_long_mark_rows.first - 1;  // labels stand above the marks
  const auto ink = is_not(black);
  for (const LabelCase& label : tape_labels) {
    // The right-hand N is heading 0 one turn on, 576 columns right of the left-hand one.
    const double expected = 38 + 1.6 * (label.heading == 0 ? 360 : 360 - label.heading);
    SCOPED_TRACE(std::string("label ") + label.text + " for heading " + std::to_string(label.heading));
    const int window_first = int(expected) - 20, window_last = int(expected) + 20;
    int ink_first = tape.width(), ink_last = -1;
    for (int y = 0; y <= label_bottom; ++y)
      for (auto [first, last] : runs_in_row(tape, y, window_first, window_last, ink)) {
        ink_first = std::min(ink_first, first);
        ink_last = std::max(ink_last, last);
      }
    ASSERT_GE(ink_last, 0) << "no label near column " << expected;
    const double centre = (ink_first + ink_last) / 2.0;
    EXPECT_NEAR(centre, expected, 2.0) << "ink from column " << ink_first << " to " << ink_last;
    // Labels are separate: nothing drawn in the gap before the next one.
    if (label.heading != 0) {
      EXPECT_EQ(wrong_pixels(tape, window_last, 0, window_last + 8, label_bottom, is(black)), "")
          << "ink between this label and the next";
    }
  }
}

// ---- Lubber strip and aircraft reference ----

TEST(KestruneLubber, GreenLineInColumns98To101FullHeightOnNearBlack) {
  const DibImage& strip = art("heading_lubber.bmp");
  EXPECT_EQ(wrong_pixels(strip, 98, 0, 101, 29, is(display_green)), "") << "the line";
  EXPECT_EQ(wrong_pixels(strip, 0, 0, 97, 29, is(strip_ground)), "") << "left of the line";
  EXPECT_EQ(wrong_pixels(strip, 102, 0, 199, 29, is(strip_ground)), "") << "right of the line";
}

TEST(KestruneAircraftReference, VerticalLineAndWSymbolWhereTheyBelong) {
  const DibImage& reference = art("aircraft_reference.bmp");
  EXPECT_EQ(wrong_pixels(reference, 126, 0, 129, 64, is(display_green)), "") << "the line";
  EXPECT_EQ(wrong_pixels(reference, 0, 0, 125, 64, is(strip_ground)), "") << "left of the line";
  EXPECT_EQ(wrong_pixels(reference, 130, 0, 255, 64, is(strip_ground)), "") << "right of it";
  // Below the line, the only ink is the symbol, in rows 126 to 135 and columns 104 to 150.
  int first_x = 256, last_x = -1, first_y = 256, last_y = -1;
  for (int y = 65; y < 256; ++y)
    for (int x = 0; x < 256; ++x)
      if (reference.at(x, y) != strip_ground) {
        first_x = std::min(first_x, x), last_x = std::max(last_x, x);
        first_y = std::min(first_y, y), last_y = std::max(last_y, y);
      }
  EXPECT_EQ(first_x, 104);
  EXPECT_EQ(last_x, 150);
  EXPECT_EQ(first_y, 126);
  EXPECT_EQ(last_y, 135);
  // W-shaped: level outer arms on the top row, two separate vees reaching the bottom row.
  EXPECT_EQ(reference.at(104, 126), display_green);
  EXPECT_EQ(reference.at(150, 126), display_green);
  const auto bottoms = runs_in_row(reference, 135, 104, 150, is_not(strip_ground));
  ASSERT_EQ(bottoms.size(), 2u) << "the bottom row should show the two points of the W";
  EXPECT_LT(bottoms[0].second, 127);
  EXPECT_GT(bottoms[1].first, 127);
}

// ---- Bank scale and fixed aircraft symbol ----

TEST(KestruneBankScale, BlackDiscAndWhiteMarksOnTheUpperHalf) {
  const DibImage& bank = art("bank_scale.bmp");
  const auto distance = [](int x, int y) { return std::hypot(x - 128, y - 128); };
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      if (distance(x, y) <= 78.5) {
        ASSERT_EQ(bank.at(x, y), black) << "inside the disc at (" << x << ", " << y << ")";
      } else if (y >= 131 && distance(x, y) >= 82) {
        ASSERT_EQ(bank.at(x, y), bank_ground) << "below the marks at (" << x << ", " << y << ")";
      }
    }
  const auto at_angle = [&](int degrees, double radius) {
    const double a = degrees * std::numbers::pi / 180;
    return bank.at(int(std::floor(128.5 + radius * std::sin(a))), int(std::floor(128.5 - radius * std::cos(a))));
  };
  for (int degrees : {-90, -60, -30, 0, 30, 60, 90}) {
    EXPECT_TRUE(bright(at_angle(degrees, 88))) << "no long mark at " << degrees;
    EXPECT_TRUE(bright(at_angle(degrees, 100))) << "mark at " << degrees << " is not long";
  }
  for (int degrees : {-20, -10, 10, 20}) {
    EXPECT_TRUE(bright(at_angle(degrees, 88))) << "no short mark at " << degrees;
    EXPECT_EQ(at_angle(degrees, 100), bank_ground) << "mark at " << degrees << " is not short";
  }
  for (int degrees : {-75, -45, -15, -5, 5, 15, 45, 75})
    EXPECT_EQ(at_angle(degrees, 90), bank_ground) << "a mark at " << degrees;
}

TEST(KestruneAircraftSymbol, WingBarDotPostBaseAndPointer) {
  const DibImage& symbol = art("aircraft_symbol.bmp");
  const Rgb grey = symbol.at(122, 190);
  EXPECT_TRUE(grey.r == grey.g && grey.g == grey.b && grey.r >= 80 && grey.r <= 200)
      << "base is " << describe(grey) << ", not grey";
  EXPECT_EQ(symbol.at(122, 155), grey) << "the post";
  EXPECT_EQ(wrong_pixels(symbol, 26, 104, 93, 104, is(white)), "") << "left wing";
  EXPECT_EQ(wrong_pixels(symbol, 151, 104, 218, 104, is(white)), "") << "right wing";
  EXPECT_EQ(symbol.at(122, 104), white) << "centre dot";
  EXPECT_EQ(symbol.at(107, 102), black) << "the dot stands apart from the bar";
  // The pointer above narrows upward, the base below widens downward.
  const auto width = [&](int row, Rgb colour) {
    const auto runs = runs_in_row(symbol, row, 0, 244, is(colour));
    return runs.size() == 1 ? runs[0].second - runs[0].first + 1 : -1;
  };
  EXPECT_GT(width(24, white), 0) << "no pointer";
  EXPECT_GT(width(38, white), width(24, white) + 8) << "pointer does not point up";
  EXPECT_GT(width(175, grey), 0) << "no base";
  EXPECT_GT(width(200, grey), width(175, grey) + 40) << "base is not a trapezoid";
}

}  // namespace
