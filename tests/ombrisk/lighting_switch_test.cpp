// The lighting switch of the turbine-temperature gauge, driven through the real module: the cell
// is set through the host's named-variable registry, the way the rest of a panel reaches it, and
// the four variant elements' image flags are read after the gauge's update routine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <vector>

#include "tests/ombrisk/ombrisk_fixture.h"
#include "tests/support/module_snapshot.h"

namespace {

// Short name for the hidden bit, so that the flag tables below stay readable.
constexpr uint32_t H = image_hidden;

// The image flags of the five elements at one moment. The defaulted comparison lets a single
// EXPECT_EQ check them together, so a change to an element that should have stayed alone also
// fails.
struct Flags {
  uint32_t background, needle_a, icon_a, needle_b, icon_b;
  friend bool operator==(const Flags&, const Flags&) = default;
};

std::string describe(const Flags& f) {
  return "background " + hex(f.background) + ", needle A " + hex(f.needle_a) + ", icon A " + hex(f.icon_a) +
         ", needle B " + hex(f.needle_b) + ", icon B " + hex(f.icon_b);
}

// Copies the words out of the live chain; a later update does not alter a Flags value already
// taken.
Flags flags_of(const OmbriskChain& c) {
  return {c.background->head.image_flags, c.needle_a->head.image_flags, c.icon_a->head.image_flags,
          c.needle_b->head.image_flags, c.icon_b->head.image_flags};
}

// The hidden bit is clear in all five words, so until the first update neither variant is hidden.
// The update only adds or removes that bit: needle B goes from 7 to 7 | H and back. The background
// keeps 1 in all three states, as it belongs to neither variant.
constexpr Flags as_built = {1, 3, 1, 7, 5};
constexpr Flags variant_a_shown = {1, 3, 1, 7 | H, 5 | H};
constexpr Flags variant_b_shown = {1, 3 | H, 1 | H, 7, 5};

struct SwitchCase {
  int32_t cell;
  Flags expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the cell value instead of the raw
// bytes of the case. It must stay in the namespace of SwitchCase.
void PrintTo(const SwitchCase& c, std::ostream* os) { *os << "cell " << c.cell; }

// OmbriskTest already is a test fixture, so only the parameter interface is added; TestWithParam
// would bring in a second testing::Test base.
class LightingSwitch : public OmbriskTest, public testing::WithParamInterface<SwitchCase> {};

TEST_P(LightingSwitch, OneUpdateHidesExactlyOneMemberOfEachPair) {
  const SwitchCase& c = GetParam();
  host->install(0);
  ASSERT_EQ(flags_of(*chain), as_built) << "before the first update no element may be hidden; got "
                                        << describe(flags_of(*chain));
  host->set_named("itt2_on", c.cell);
  // Drops what was recorded so far, so that the count below holds only the calls made by the
  // update.
  host->trace.clear();
  host->update();
  EXPECT_EQ(flags_of(*chain), c.expected)
      << "cell " << c.cell << ": expected " << describe(c.expected) << "\n got " << describe(flags_of(*chain));
  EXPECT_EQ(host->named_value("itt2_on"), c.cell) << "the module must never write its cell";
  // Must stop the test on failure, because the next line reads the first trace entry.
  ASSERT_EQ(host->trace.size(), 1u) << "gauge_update makes one service call";
  EXPECT_EQ(host->trace[0].name, "list_update");
}

// Only the exact value 1 selects variant B. The values 2 and 256 would expose a test for nonzero,
// and -1 and 0x7FFFFFFF, whose lowest bit is set, a test of that bit alone.
INSTANTIATE_TEST_SUITE_P(CellValues, LightingSwitch,
                         testing::Values(SwitchCase{0, variant_a_shown}, SwitchCase{1, variant_b_shown},
                                         SwitchCase{2, variant_a_shown}, SwitchCase{-1, variant_a_shown},
                                         SwitchCase{256, variant_a_shown}, SwitchCase{0x7FFFFFFF, variant_a_shown}));

using LightingSwitchSequence = OmbriskTest;

TEST_F(LightingSwitchSequence, CellIsZeroAtLoadAndNothingIsHiddenBeforeTheFirstUpdate) {
  EXPECT_EQ(flags_of(*chain), as_built) << describe(flags_of(*chain));
  host->install(0);
  EXPECT_EQ(host->named_value("itt2_on"), 0) << "the cell must be 0 at load";
  // Runs the gauge's other routines with the cell at 0, where an update would hide variant B. The
  // flags must still be as built afterwards, which ties the hiding to the update routine.
  host->initialize();
  host->generate(1);
  host->draw();
  EXPECT_EQ(flags_of(*chain), as_built) << "only update may hide an element; got " << describe(flags_of(*chain));
  host->update();
  EXPECT_EQ(flags_of(*chain), variant_a_shown) << describe(flags_of(*chain));
}

// Switching back restores the variant A words to their built values: needle A goes from 3 | H to 3
// again. The variant B words then carry the bit, so the whole set equals variant_a_shown and not
// as_built.
TEST_F(LightingSwitchSequence, UpdateWithOneThenWithZeroSwitchesBackToTheBuiltFlags) {
  host->install(0);
  host->set_named("itt2_on", 1);
  host->update();
  EXPECT_EQ(flags_of(*chain), variant_b_shown) << describe(flags_of(*chain));
  host->set_named("itt2_on", 0);
  host->update();
  EXPECT_EQ(flags_of(*chain), variant_a_shown) << describe(flags_of(*chain));
  host->set_named("itt2_on", 1);
  host->update();
  // The second update runs with the cell unchanged. An update that toggled the bit instead of
  // setting it from the cell would pass the single switches above and fail here.
  host->update();
  EXPECT_EQ(flags_of(*chain), variant_b_shown)
      << "a repeated update keeps the state; got " << describe(flags_of(*chain));
}

TEST_F(LightingSwitchSequence, KillAndNewInstallKeepTheLastVariantUntilTheNextUpdate) {
  host->install(0);
  host->set_named("itt2_on", 1);
  host->update();
  // The module stays loaded across kill and install, so both the cell's value and the flag words
  // survive; only the registered name goes away.
  host->kill();
  EXPECT_TRUE(host->named_cells().empty()) << "kill must withdraw the name";
  EXPECT_EQ(flags_of(*chain), variant_b_shown) << "kill restores nothing; got " << describe(flags_of(*chain));

  host->install(0);
  EXPECT_EQ(host->named_value("itt2_on"), 1) << "the cell keeps its value over kill and install";
  // The cell now asks for variant A while the flags still show variant B. That disagreement is
  // what makes the next check meaningful: neither initialize nor draw may resolve it.
  host->set_named("itt2_on", 0);
  host->initialize();
  host->draw();
  EXPECT_EQ(flags_of(*chain), variant_b_shown)
      << "until the next update the previous variant stays marked; got " << describe(flags_of(*chain));
  host->update();
  EXPECT_EQ(flags_of(*chain), variant_a_shown) << describe(flags_of(*chain));
  EXPECT_TRUE(host->errors.empty()) << host->errors.front();
}

// Differences between two snapshots, as the addresses of the changed 32-bit words.
std::vector<uintptr_t> changed_words(const ModuleSnapshot& before, const ModuleSnapshot& after,
                                     const bench::LoadedModule& module) {
  std::vector<uintptr_t> words;
  // The snapshots are matched to the ranges by index, so both must list the module's writable
  // ranges in the same order.
  const auto ranges = module.writable_ranges();
  for (size_t r = 0; r < ranges.size(); ++r)
    for (size_t i = 0; i < before.ranges[r].size(); ++i)
      if (before.ranges[r][i] != after.ranges[r][i]) {
        // Rounds the byte's address down to its word: a change at 0x1003 is reported as 0x1000.
        // Bit 30 lies in the last byte of a little-endian word, so a changed flag shows up at
        // offset 3.
        const uintptr_t word = (ranges[r].begin + i) & ~uintptr_t{3};
        // Bytes are scanned upwards, so the changed bytes of one word follow each other and
        // comparing with the last entry is enough to report the word once.
        if (words.empty() || words.back() != word) words.push_back(word);
      }
  return words;
}

TEST_F(LightingSwitchSequence, UpdateChangesBit30OfTheVariantFlagsAndNothingElse) {
  host->install(0);
  const auto address = [](ElementHeader& e) { return reinterpret_cast<uintptr_t>(&e.image_flags); };
  const uintptr_t a_words[] = {address(chain->needle_a->head), address(chain->icon_a->head)};
  const uintptr_t b_words[] = {address(chain->needle_b->head), address(chain->icon_b->head)};
  const std::vector<uintptr_t> a(std::begin(a_words), std::end(a_words));
  const std::vector<uintptr_t> b(std::begin(b_words), std::end(b_words));
  std::vector<uintptr_t> all = a;
  all.insert(all.end(), b.begin(), b.end());
  // The changes are relative to the state the previous step left, so the order of the steps
  // matters.
  struct Step {
    int32_t cell;
    std::vector<uintptr_t> changes;  // the words whose bit 30 this update turns over
  };
  // From the built flags, cell 1 only hides variant A, as variant B is already visible: two words
  // change. Cell 0 then turns over all four. A second 0 changes nothing, nor does -1, which also
  // selects variant A. Cell 1 turns over all four again, and repeating it changes nothing.
  const Step steps[] = {{1, a}, {0, all}, {0, {}}, {-1, {}}, {1, all}, {1, {}}};
  for (const Step& step : steps) {
    host->set_named("itt2_on", step.cell);
    std::map<uintptr_t, uint32_t> was;
    for (uintptr_t w : all) was[w] = *reinterpret_cast<const uint32_t*>(w);
    // Taken after the cell is set, so that writing the cell is not counted among the changes of
    // the update.
    const ModuleSnapshot before(*module);
    host->update();
    std::vector<uintptr_t> changed = changed_words(before, ModuleSnapshot(*module), *module);
    std::vector<uintptr_t> expected = step.changes;
    // The scan yields address order, while the expected list is in needle and icon order; sorting
    // both removes any dependence on how the records lie in memory.
    std::sort(changed.begin(), changed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(changed, expected) << "cell " << step.cell << ": the words changed by the update (flags of needle A "
                                 << a[0] << ", icon A " << a[1] << ", needle B " << b[0] << ", icon B " << b[1] << ")";
    for (uintptr_t w : step.changes) {
      const uint32_t now = *reinterpret_cast<const uint32_t*>(w);
      // The address comparison shows which words changed, this one which bits: 3 ^ (3 | H) is H,
      // and any other altered bit would remain in the result.
      EXPECT_EQ(now ^ was[w], H) << "cell " << step.cell << ": word " << w << " went from " << hex(was[w]) << " to "
                                 << hex(now);
    }
  }
}

TEST_F(LightingSwitchSequence, BitsOtherThan30KeepWhateverTheWordHolds) {
  // Bits the module does not own (here set by the test in every variant word) pass through.
  constexpr uint32_t other = 0x0BAD0010;
  host->install(0);
  // The added bits overlap neither the built flags, which use the lowest three bits, nor bit 30.
  // Each expected word is therefore a plain OR of the parts.
  for (ElementHeader* e : {&chain->needle_a->head, &chain->icon_a->head, &chain->needle_b->head, &chain->icon_b->head})
    e->image_flags |= other;
  host->set_named("itt2_on", 1);
  host->update();
  // With bit 30 set, needle A's word is 0x0BAD0013 | 0x40000000 = 0x4BAD0013. The background was
  // not given the extra bits and stays 1.
  const Flags expected_b = {1, 3 | other | H, 1 | other | H, 7 | other, 5 | other};
  EXPECT_EQ(flags_of(*chain), expected_b)
      << "expected " << describe(expected_b) << "\n got " << describe(flags_of(*chain));
  // The way back tests clearing as well as setting: an update that stored the built constants,
  // instead of changing one bit of the current word, would lose the extra bits.
  host->set_named("itt2_on", 0);
  host->update();
  const Flags expected_a = {1, 3 | other, 1 | other, 7 | other | H, 5 | other | H};
  EXPECT_EQ(flags_of(*chain), expected_a)
      << "expected " << describe(expected_a) << "\n got " << describe(flags_of(*chain));
}

}  // namespace
