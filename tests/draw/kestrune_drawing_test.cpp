// The flight display as drawn: the heading tape seen through its window with the heading's label
// under the window's centre, the pitch ladder shifted two pixels a degree and kept on the screen,
// and each readout's text inside its box.
#include <gtest/gtest.h>

#include "panel/moving_element.h"
#include "panel/sprite_element.h"
#include "panel/string_element.h"

#include "bench/draw/text_layout.h"

#include "tests/draw/drawn_gauge.h"
#include "tools/art/kestrune_geometry.h"

namespace {

namespace geometry = art::kestrune;

// The three tokens are keys of the variable values given to draw(), which replaces the session's
// whole set each time, so a test sets just the variables it is about.
constexpr int32_t heading_token = 83;
constexpr int32_t pitch_token = 78;
constexpr int32_t bank_token = 80;
// Both greens are compared for exact equality with 0xAARRGGBB picture pixels, so an edge pixel
// blended with its surroundings does not count as ladder or label.
constexpr uint32_t ladder_green = 0xFF40FF40;  // (64, 255, 64)
constexpr uint32_t tape_green = 0xFF63FF63;    // (99, 255, 99)

// Bounds are inclusive at both ends, unlike the half-open x + width form used for the readout
// boxes below.
struct PixelClip {
  int first_column, last_column, first_row, last_row;
  bool contains(int x, int y) const { return x >= first_column && x <= last_column && y >= first_row && y <= last_row; }
};

class KestruneDrawing : public testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so values and flags set in one test do not
  // reach the next.
  DrawnGauge gauge{"Kestrune"};
  const MovingElement& tape() const {
    // The cast relies on of_kind having matched the record's kind; at(0) throws if the gauge has
    // no such element, rather than reading past an empty vector.
    return *reinterpret_cast<const MovingElement*>(gauge.of_kind(element_moving).at(0)->element);
  }
  const SpriteElement& ladder() const {
    return *reinterpret_cast<const SpriteElement*>(gauge.of_kind(element_sprite).at(0)->element);
  }
};

TEST_F(KestruneDrawing, TheLabelOfEachCardinalHeadingStandsUnderTheTapeWindowsCentre) {
  const int window_left = gauge.root().position.x + tape().head.position.x;
  const int window_top = gauge.root().position.y + tape().head.position.y;
  // This is a column edge, not a column: it lies between window columns 99 and 100, the same
  // measure that the label's middle uses below.
  const double window_centre = window_left + 100.0;  // the 200-pixel window's centre line
  const struct {
    double heading;
    const char* label;
  } cases[] = {{0, "N"}, {90, "E"}, {180, "S"}, {270, "W"}};
  for (const auto& c : cases) {
    const Picture p = gauge.draw({{heading_token, c.heading}});
    // The label rows lie above the marks; the label nearest the centre is the run of columns with
    // label pixels that holds or is closest to the centre line.
    std::vector<bool> column_has_label(p.width, false);
    // Indexed by picture column, not window column. The row bound also leaves out the row just
    // above the long marks, so no mark is taken for part of a label.
    for (int x = window_left; x < window_left + 200; ++x)
      for (int y = window_top; y < window_top + geometry::tape_long_mark_rows.first - 1; ++y)
        if (p.at(x, y) == tape_green) column_has_label[x] = true;
    int best_first = -1, best_last = -1;
    // Starts larger than any distance in the window, so the first label found is taken; on a tie
    // the strict comparison keeps the one further left.
    double best_distance = 1e9;
    for (int x = window_left; x < window_left + 200; ++x) {
      // A label is measured from its first column; columns that continue a run are skipped.
      if (!column_has_label[x] || (x > window_left && column_has_label[x - 1])) continue;
      int last = x;
      // Glyphs of one label stand less than 4 columns apart.
      for (int gap = 0; last + 1 + gap < window_left + 200 && gap < 4;) {
        // A labelled column extends the run and restarts the gap count, and four empty columns in
        // a row end it. With pixels in columns 90 to 93 and 97 to 99, the three empty columns
        // between are bridged and the run is 90 to 99.
        if (column_has_label[last + 1 + gap]) {
          last = last + 1 + gap;
          gap = 0;
        } else {
          ++gap;
        }
      }
      // The + 1 turns the last column into its right-hand edge: a label on window columns 95 to
      // 104 has its middle at (95 + 105) / 2 = 100, exactly on the centre line.
      const double middle = (x + last + 1) / 2.0;
      if (std::abs(middle - window_centre) < best_distance) {
        best_distance = std::abs(middle - window_centre);
        best_first = x;
        best_last = last;
      }
      // Resumes after the whole label, so its later strokes are not measured as labels of their
      // own.
      x = last;
    }
    ASSERT_GE(best_first, 0) << "heading " << c.heading << ": no label in the window";
    EXPECT_LE(best_distance, 1.5) << "heading " << c.heading << ": the label nearest the centre (" << c.label
                                  << " expected) spans columns " << best_first << " to " << best_last
                                  << ", its middle is " << best_distance << " px from the window's centre "
                                  << window_centre;
  }
}

TEST_F(KestruneDrawing, TheWindowShowsTheTapeColumnsOfTheHeadingOpaqueBlackIncluded) {
  // The expected pixels come straight from the tape's bitmap, found by the id in its record.
  const bench::DibImage& strip = gauge.drawer.bitmaps().image(tape().head.bitmap_id);
  const int window_left = gauge.root().position.x + tape().head.position.x;
  const int window_top = gauge.root().position.y + tape().head.position.y;
  // Headings whose places fall between columns, a fifth apart, as well as on them: the strip
  // stands at the nearest whole column, never cut to the one before.
  for (double heading : {10.0, 45.0, 90.0, 200.0, 300.0, 355.0, 2.0, 3.0, 4.0, 356.0, 357.0}) {
    const Picture p = gauge.draw({{heading_token, heading}});
    // The tape's column at the window's left edge: the heading's place less half the window.
    const double place = geometry::tape_left_north_centre + geometry::tape_pixels_per_degree * (360 - heading);
    // A larger heading lies further left on the strip. If the two N marks stand at columns 38 and
    // 614, a degree is 1.6 columns: heading 2 is at 610.8, which rounds to 611 and puts column 511
    // at the window's left edge, where truncation would give 510.
    const int first_column = static_cast<int>(std::lround(place)) - 100;
    int mismatches = 0;
    std::string first;
    for (int wx = 0; wx < 200; ++wx) {
      const int sx = first_column + wx;
      // Near either end of the tape the window reaches past the strip, where there is no bitmap
      // column to compare with.
      if (sx < 0 || sx >= strip.width()) continue;
      for (int wy = 0; wy < 30; ++wy) {
        const bench::Rgb c = strip.at(sx, wy);
        const uint32_t expected = 0xFF000000u | c.r << 16 | c.g << 8 | c.b;
        // The increment runs for every mismatch because it follows the &&, while the text is
        // written for the first one alone.
        if (p.at(window_left + wx, window_top + wy) != expected && mismatches++ == 0)
          first = "window (" + std::to_string(wx) + ", " + std::to_string(wy) + ") should show tape column " +
                  std::to_string(sx);
      }
    }
    EXPECT_EQ(mismatches, 0) << "heading " << heading << ": " << first;
  }
}

// Rows of the picture in which the whole horizon bar (its columns in the ladder) is ladder green.
std::vector<int> horizon_rows(const Picture& p, int ladder_left) {
  std::vector<int> rows;
  for (int y = 0; y < p.height; ++y) {
    bool all = true;
    // One pixel of another colour rules the row out, so a bar that is tilted or partly covered
    // yields no row.
    for (int x = geometry::horizon_columns.first; x <= geometry::horizon_columns.last && all; ++x)
      all = p.at(ladder_left + x, y) == ladder_green;
    if (all) rows.push_back(y);
  }
  return rows;
}

TEST_F(KestruneDrawing, TenDegreesOfPitchMoveTheHorizonBarTwentyPixels) {
  const int ladder_left = gauge.root().position.x + ladder().head.position.x;
  const int ladder_top = gauge.root().position.y + ladder().head.position.y;
  for (double pitch : {0.0, 10.0, -10.0, 20.0}) {
    const Picture p = gauge.draw({{pitch_token, pitch}});
    // Rows count downwards, so positive pitch lowers the bar: pitch 10 gives 20 rows down, pitch
    // -10 gives 20 rows up. Comparing the whole vector also requires the bar to be exactly two
    // rows thick and no other row to match.
    const int expected = ladder_top + geometry::horizon_rows.first + static_cast<int>(2 * pitch);
    EXPECT_EQ(horizon_rows(p, ladder_left), (std::vector<int>{expected, expected + 1})) << "pitch " << pitch;
  }
}

TEST_F(KestruneDrawing, TheLadderNeverLeavesTheScreenHoweverFarItMovesAndTurns) {
  // The screen's limits are relative to the gauge, hence the root position is subtracted from
  // picture coordinates before the test.
  const PixelClip screen{geometry::screen_columns.first, geometry::screen_columns.last, geometry::screen_rows.first,
                         geometry::screen_rows.last};
  for (double pitch : {-90.0, 43.0, 25.0})
    for (double bank : {-60.0, 0.0, 45.0, 135.0}) {
      const bench::VariableValues v{{pitch_token, pitch}, {bank_token, bank}};
      const Picture with = gauge.draw(v);
      // Redraws the same step with the ladder hidden, so whatever differs between the two pictures
      // was put there by the ladder.
      const Picture without =
          gauge.draw_again(false, [](const bench::ElementNode& n) { return is_kind(n, element_sprite); });
      int outside = 0, changed = 0;
      for (int y = 0; y < with.height; ++y)
        for (int x = 0; x < with.width; ++x)
          if (with.at(x, y) != without.at(x, y)) {
            ++changed;
            outside += !screen.contains(x - gauge.root().position.x, y - gauge.root().position.y);
          }
      // Without this a ladder that was not drawn at all would pass the check for pixels outside.
      EXPECT_GT(changed, 500) << "pitch " << pitch << ", bank " << bank << ": the ladder should be drawn";
      EXPECT_EQ(outside, 0) << "pitch " << pitch << ", bank " << bank << ": ladder pixels outside the screen";
    }
}

TEST_F(KestruneDrawing, EachReadoutsTextIsDrawnInsideItsBox) {
  const auto strings = gauge.of_kind(element_string);
  ASSERT_EQ(strings.size(), 2u);
  // The tokens are read from the records, so each value of a pair reaches the readout it is meant
  // for whatever variable that readout shows.
  const int32_t left_token = reinterpret_cast<const StringElement*>(strings[0]->element)->variables[0].token;
  const int32_t right_token = reinterpret_cast<const StringElement*>(strings[1]->element)->variables[0].token;
  // Ordinary values, the widest that fit, and values too wide for the fields.
  const std::pair<double, double> cases[] = {{5, 5},          {1234, -456},  {9999, 99999}, {-999, -9999},
                                             {12345, -10000}, {-1e12, 1e12}, {87.9, -12.3}};
  for (const auto& [left, right] : cases) {
    const Picture with = gauge.draw({{left_token, left}, {right_token, right}});
    const Picture without =
        gauge.draw_again(false, [](const bench::ElementNode& n) { return is_kind(n, element_string); });
    for (const bench::ElementNode* node : strings) {
      const auto& s = *reinterpret_cast<const StringElement*>(node->element);
      const int bx = gauge.root().position.x + s.head.position.x;
      const int by = gauge.root().position.y + s.head.position.y;
      int inside = 0;
      for (int y = by; y < by + s.box_size[1]; ++y)
        for (int x = bx; x < bx + s.box_size[0]; ++x) inside += with.at(x, y) != without.at(x, y);
      // Checked for each box separately, so one readout left blank fails even when the other is
      // drawn.
      EXPECT_GT(inside, 30) << "values " << left << ", " << right << ": text \"" << bench::element_text(s)
                            << "\" should be drawn in the box at (" << bx << ", " << by << ")";
    }
    int outside = 0;
    for (int y = 0; y < with.height; ++y)
      for (int x = 0; x < with.width; ++x) {
        if (with.at(x, y) == without.at(x, y)) continue;
        bool in_a_box = false;
        for (const bench::ElementNode* node : strings) {
          const auto& s = *reinterpret_cast<const StringElement*>(node->element);
          const int bx = gauge.root().position.x + s.head.position.x;
          const int by = gauge.root().position.y + s.head.position.y;
          in_a_box = in_a_box || (x >= bx && x < bx + s.box_size[0] && y >= by && y < by + s.box_size[1]);
        }
        // A changed pixel counts as outside when it lies in neither box.
        outside += !in_a_box;
      }
    EXPECT_EQ(outside, 0) << "values " << left << ", " << right << ": text pixels outside the boxes";
  }
}

}  // namespace
