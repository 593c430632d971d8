// The art and the records tell one story: for every needle of the built module, as the loader
// maps it, the mark drawn in the background bitmap (read from the module file's own resources)
// lies under each point of the needle's dial table, seen from the needle's pivot. On win32 the
// shipped .dll and .gau are what is read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel/gauge_header.h"
#include "panel/needle_element.h"
#include "panel/static_element.h"

#include "bench/file/dib_image.h"
#include "bench/file/module_file.h"
#include "bench/host/loaded_module.h"

#include "tests/art/art_pixels.h"
#include "tests/support/test_paths.h"

namespace {

enum class MarkLength { none, short_mark, medium, long_mark };

const char* name_of(MarkLength m) {
  switch (m) {
    case MarkLength::none: return "no mark";
    case MarkLength::short_mark: return "a short mark";
    case MarkLength::medium: return "a medium mark";
    case MarkLength::long_mark: return "a long mark";
  }
  return "?";
}

// What a dial's marks look like where a dial point should sit at one's outer end.
struct DialLooks {
  const char* module;
  double reach_inside_point;  // the mark's outer end lies at most this far inside the point
  // The kind of mark under each point, in the table's order.
  std::vector<MarkLength> marks;
};

// The mark met going in from a dial point toward the pivot: where it ends inside the point
// and how far in it runs (mark pixels are white or red).
struct SeenMark {
  double gap = 0;     // from the point in to the mark's outer end
  double length = 0;  // from the outer end in to the inner end
};

SeenMark mark_below(const bench::DibImage& image, art::PixelPoint pivot, art::PixelPoint point, double search) {
  const double direction = art::direction_degrees(pivot, point);
  const double reach = art::distance_between(pivot, point);
  constexpr double step = 0.25;
  double r = reach + 1;
  while (r > reach - search && !art_pixels::is_mark(art_pixels::along_ray(image, pivot, direction, r).colour))
    r -= step;
  if (r <= reach - search) return {};
  const double outer = r;
  while (r > 40 && art_pixels::is_mark(art_pixels::along_ray(image, pivot, direction, r).colour)) r -= step;
  return {reach - outer, outer - r};
}

MarkLength length_class(const SeenMark& seen) {
  if (seen.length == 0) return MarkLength::none;
  if (seen.length >= 15) return MarkLength::long_mark;
  if (seen.length >= 10) return MarkLength::medium;
  return MarkLength::short_mark;
}

// The needles of the gauge, found from the root static as the host finds them.
void find_needles(ElementHeader* element, std::vector<NeedleElement*>& needles) {
  if (element->kind == element_needle) needles.push_back(reinterpret_cast<NeedleElement*>(element));
  if (element->children)
    for (ElementHeader** child = element->children; *child; ++child) find_needles(*child, needles);
}

class DialMarks : public testing::TestWithParam<DialLooks> {};

TEST_P(DialMarks, EachDialPointOfTheShippedTableLiesAtTheOuterEndOfItsMarkInTheShippedArt) {
  const DialLooks& looks = GetParam();
  const std::string path = test_paths::module_path(looks.module);
  bench::LoadedModule module(path);
  const StaticElement* background = *module.linkage()->gauges[0]->root_var;
  const bench::ModuleFile file = bench::read_module_file(path);
  const bench::FileResource* bitmap =
      bench::find_resource(file, bench::resource_type_bitmap, static_cast<uint32_t>(background->head.bitmap_id));
  ASSERT_NE(bitmap, nullptr) << "the background bitmap is not among the module's resources";
  const bench::DibImage image = bench::decode_dib(bitmap->data);

  std::vector<NeedleElement*> needles;
  find_needles(const_cast<ElementHeader*>(&background->head), needles);
  ASSERT_FALSE(needles.empty());
  for (size_t n = 0; n < needles.size(); ++n) {
    const NeedleElement& needle = *needles[n];
    const art::PixelPoint pivot{needle.head.position.x, needle.head.position.y};
    ASSERT_EQ(needle.dial_count, looks.marks.size()) << "needle " << n;
    ASSERT_TRUE(module.contains(needle.dial_table, needle.dial_count * sizeof(DialPoint)));
    for (uint32_t i = 0; i < needle.dial_count; ++i) {
      const DialPoint& p = needle.dial_table[i];
      const SeenMark seen = mark_below(image, pivot, {p.x, p.y}, looks.reach_inside_point);
      EXPECT_EQ(length_class(seen), looks.marks[i])
          << looks.module << " needle " << n << ", dial point " << i + 1 << " (" << p.x << ", " << p.y << ") for "
          << p.value << ": expected " << name_of(looks.marks[i]) << " ending at most " << looks.reach_inside_point
          << " pixels inside the point, found " << name_of(length_class(seen)) << " (" << seen.length
          << " pixels long, " << seen.gap << " inside the point)";
    }
  }
}

constexpr MarkLength none = MarkLength::none, short_mark = MarkLength::short_mark, medium = MarkLength::medium,
                     long_mark = MarkLength::long_mark;

INSTANTIATE_TEST_SUITE_P(Gauges, DialMarks,
                         testing::Values(
                             // Each of the four points ends a numbered mark.
                             DialLooks{"Dravel", 3.0, {long_mark, long_mark, long_mark, long_mark}},
                             // Points 1 and 13 lie beside the scale's ends; 7 a medium mark; 9 to 11 the small marks
                             // between 7 and 8; the rest long marks. The marks end just inside the points.
                             DialLooks{"Ombrisk",
                                       8.0,
                                       {none, long_mark, long_mark, long_mark, long_mark, long_mark, medium, long_mark,
                                        short_mark, short_mark, short_mark, long_mark, none}}),
                         [](const testing::TestParamInfo<DialLooks>& info) { return std::string(info.param.module); });

}  // namespace
