// The records of the built Ombrisk.gau as the host sees them: raw bytes at the published offsets
// of the host's 32-bit layout, reached from the exported Linkage by the addresses the records
// hold, without the module's own record declarations.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "bench/host/loaded_module.h"
#include "tests/support/raw_record.h"
#include "tests/support/test_paths.h"

namespace {

// Bit 30 of image_flags, which must be clear in the records as built.
constexpr uint32_t hidden = 0x40000000;

// Loads the module without binding it to a host, so the tests see the records as the file holds
// them. Each follow takes the address stored at the given offset and yields a named record of the
// given size there, so a test spells out its path through the layout hop by hop.
class OmbriskRecordBytes : public testing::Test {
 protected:
  void SetUp() override {
    module = std::make_unique<bench::LoadedModule>(test_paths::module_path("Ombrisk"));
    // Addresses in the records are 32-bit words, so the pointer is narrowed to match. This works
    // only where the module lies in the low 4 GiB, as in a 32-bit process.
    linkage = std::make_unique<RawRecord>(*module, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(module->linkage())),
                                          32, "Linkage");
    // Offset 24 of Linkage is gauges[0], the only header in the list.
    header = std::make_unique<RawRecord>(linkage->follow(24, 88, "GaugeHeader"));
  }
  // The records were made from the module, so they are released before it is unloaded.
  void TearDown() override {
    header.reset();
    linkage.reset();
    module.reset();
  }

  // The header holds the address of a variable, not of the element itself, so reaching the
  // background takes two hops: offset 8 to the variable, then its word to the element.
  RawRecord root_var() const { return header->follow(8, 4, "root-element variable"); }
  RawRecord background() const { return root_var().follow(0, 80, "background"); }

  std::unique_ptr<bench::LoadedModule> module;
  std::unique_ptr<RawRecord> linkage;
  std::unique_ptr<RawRecord> header;
};

TEST_F(OmbriskRecordBytes, LinkageListsOneGaugeAndTwoSeparateModuleRoutines) {
  const RawRecord& l = *linkage;
  EXPECT_EQ(l.u32(0), 0x13u) << "version";
  const uint32_t init = l.u32(4), deinit = l.u32(8);
  // A length of 1 asks only that the routine starts inside the module, as its code size is not
  // known here.
  EXPECT_TRUE(module->contains(reinterpret_cast<const void*>(uintptr_t{init}), 1)) << "module_init " << init;
  EXPECT_TRUE(module->contains(reinterpret_cast<const void*>(uintptr_t{deinit}), 1)) << "module_deinit " << deinit;
  EXPECT_NE(init, deinit) << "module_init and module_deinit are two separate routines";
  // The ranges given to EXPECT_ZERO exclude their end: offset 24 must be nonzero, as the next
  // check shows.
  EXPECT_ZERO(l, 12, 24);
  EXPECT_NE(l.u32(24), 0u) << "gauges[0]";
  EXPECT_EQ(l.u32(28), 0u) << "gauges ends after one header";
}

// The table is two entries of two words each, an id and an address. A zero id marks the end, so
// the second entry is the terminator.
TEST_F(OmbriskRecordBytes, ImportTableAsShippedAsksForTheServicesTable) {
  const RawRecord table(*module, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(module->import_table())), 16,
                        "ImportTable");
  EXPECT_EQ(table.u32(0), 0x0Fu) << "entry 0 id";
  EXPECT_EQ(table.u32(4), 0u) << "entry 0 address is null until the host binds the module";
  EXPECT_EQ(table.u32(8), 0u) << "entry 1 id ends the table";
  EXPECT_EQ(table.u32(12), 0u) << "entry 1 address";
}

TEST_F(OmbriskRecordBytes, GaugeHeaderNamesTheGaugeItsRootAndSevenRoutines) {
  const RawRecord& h = *header;
  EXPECT_EQ(h.u32(0), 610u) << "version";
  // Sixteen bytes are the 15 characters of the name and its terminating zero. The failure message
  // builds its string from exactly 15 bytes, so it stays in bounds even if the zero is absent.
  const RawRecord name = h.follow(4, 16, "gauge_name");
  EXPECT_EQ(std::memcmp(name.bytes(), "KMV PT67R ITT 1", 16), 0)
      << "gauge_name is \"" << std::string(reinterpret_cast<const char*>(name.bytes()), 15) << "\"";
  EXPECT_EQ(root_var().u32(0), background().address()) << "root_var names the variable holding the background";
  uint32_t routines[7];
  for (int i = 0; i < 7; ++i) {
    // The seven routine addresses fill offsets 12 to 36, the last at 12 + 4 * 6, which leaves 40
    // for the reserved word.
    routines[i] = h.u32(12 + 4 * i);
    EXPECT_TRUE(module->contains(reinterpret_cast<const void*>(uintptr_t{routines[i]}), 1))
        << "routine at offset " << 12 + 4 * i;
    // Comparing each routine with those already read covers every pair once and never touches an
    // unfilled slot.
    for (int j = 0; j < i; ++j)
      EXPECT_NE(routines[i], routines[j]) << "routines at offsets " << 12 + 4 * j << " and " << 12 + 4 * i << " are one";
  }
  EXPECT_EQ(h.u32(40), 0u) << "reserved";
  EXPECT_EQ(h.u32(44), 57u) << "nominal_size";
  EXPECT_ZERO(h, 48, 88);
}

// What the head of one element should hold. The size is not compared with any field: it is the
// length used when the walk follows a child list to that element.
struct HeadExpectation {
  const char* name;
  size_t size;
  int32_t kind;
  int32_t bitmap_id;
  int32_t x, y;
  int32_t pivot_x, pivot_y;  // second_point
  bool has_failures;
  uint32_t image_flags;
};

// In chain order from the root, which the walk relies on when it takes row depth + 1 for the next
// element. Within each pair the B element has image flags 4 higher than the A element: 5 against 1
// for the icons, 7 against 3 for the needles.
const HeadExpectation chain[5] = {
    {"background", 80, 0, 0x1000, 0, 0, 0, 0, true, 1},
    {"icon B", 132, 4, 0x3000, 0, 0, 0, 0, false, 5},
    {"icon A", 132, 4, 0x3000, 0, 0, 0, 0, false, 1},
    {"needle B", 224, 1, 0x2000, 127, 127, 0, 5, true, 7},
    {"needle A", 224, 1, 0x2000, 127, 127, 0, 5, true, 3},
};

// Checks the 60 bytes that all five kinds of record begin with, then moves to the child. Bytes
// past the head differ by kind and are covered by the tests that follow.
TEST_F(OmbriskRecordBytes, FiveElementsChainedByOneEntryChildListsWithTheirHeads) {
  RawRecord element = background();
  // Zero means that no list has been seen yet. The background sets it at depth 0, and both needles
  // are then held to the same address.
  uint32_t failure_list = 0;
  for (int depth = 0; depth < 5; ++depth) {
    const HeadExpectation& x = chain[depth];
    SCOPED_TRACE(x.name);
    EXPECT_EQ(element.i32(0), x.kind) << "kind";
    EXPECT_EQ(element.i32(4), x.bitmap_id) << "bitmap_id";
    EXPECT_EQ(element.i32(8), x.x) << "position.x";
    EXPECT_EQ(element.i32(12), x.y) << "position.y";
    EXPECT_ZERO(element, 16, 24);
    EXPECT_EQ(element.i32(24), x.pivot_x) << "second_point.x";
    EXPECT_EQ(element.i32(28), x.pivot_y) << "second_point.y";
    EXPECT_EQ(element.u32(32), header->address()) << "gauge";
    EXPECT_EQ(element.u32(36), 0u) << "host_word";
    if (x.has_failures) {
      EXPECT_NE(element.u32(44), 0u) << "failures";
      if (failure_list == 0) failure_list = element.u32(44);
      EXPECT_EQ(element.u32(44), failure_list) << "every element with a failure list names the same one";
    } else {
      EXPECT_EQ(element.u32(44), 0u) << "failures";
    }
    EXPECT_EQ(element.u32(48), x.image_flags) << "image_flags as built, bit 30 clear";
    EXPECT_EQ(element.u32(48) & hidden, 0u);
    EXPECT_ZERO(element, 52, 60);
    // Leaves before the child step, since needle A holds no list to follow and chain[depth + 1]
    // would be past the end of the table.
    if (depth == 4) {
      EXPECT_EQ(element.u32(40), 0u) << "needle A has no children";
      break;
    }
    // A child list here is two words, the address of one element and a null that ends the list.
    const RawRecord children = element.follow(40, 8, std::string(x.name) + " child list");
    EXPECT_EQ(children.u32(4), 0u) << "the child list ends after one entry";
    element = children.follow(0, chain[depth + 1].size, chain[depth + 1].name);
  }
}

// The background record is 80 bytes, so only 20 remain after the common head.
TEST_F(OmbriskRecordBytes, BackgroundTailIsHostOwnedAndZero) {
  const RawRecord b = background();
  EXPECT_EQ(b.u32(60), 0u) << "host_ref is null until list_install";
  EXPECT_ZERO(b, 64, 80);
}

TEST_F(OmbriskRecordBytes, IconsCarryNoVariableNoCallbackAndSetting1) {
  const RawRecord icon_b = background().follow(40, 8, "background child list").follow(0, 132, "icon B");
  const RawRecord icon_a = icon_b.follow(40, 8, "icon B child list").follow(0, 132, "icon A");
  for (const RawRecord& icon : {icon_b, icon_a}) {
    SCOPED_TRACE(icon.name());
    EXPECT_EQ(icon.i32(60), 0) << "variable.token";
    EXPECT_ZERO(icon, 64, 72);
    // A comparison with 0.0 would also accept negative zero; the byte check on the next line does
    // not.
    EXPECT_EQ(icon.f64(72), 0.0) << "variable.value";
    EXPECT_ZERO(icon, 72, 88);
    EXPECT_EQ(icon.u32(88), 0u) << "callback";
    EXPECT_ZERO(icon, 92, 112);
    EXPECT_EQ(icon.u32(112), 1u) << "icon_setting";
    EXPECT_ZERO(icon, 116, 132);
  }
  // The two icons differ only in children and image flags.
  EXPECT_EQ(std::memcmp(icon_a.bytes(), icon_b.bytes(), 40), 0);
  // The three comparisons cover bytes 0 to 40, 44 to 48 and 52 to 132, skipping the word at 40 for
  // children and the one at 48 for image flags.
  EXPECT_EQ(std::memcmp(icon_a.bytes() + 44, icon_b.bytes() + 44, 4), 0);
  EXPECT_EQ(std::memcmp(icon_a.bytes() + 52, icon_b.bytes() + 52, 132 - 52), 0);
}

// One dial point as expected: the record takes 24 bytes, with x at 0, y at 4, a double at 8 and
// eight zero bytes at the end.
struct DialExpectation {
  int32_t x, y;
  double value;
};

// Values rise strictly from 0 to 16384 but not evenly: five steps of 910 up to 4550, five of 1972
// up to 14410, then 980 and 994.
const DialExpectation dial[13] = {
    {60, 213, 0},      {44, 196, 910},     {26, 164, 1820},    {21, 128, 2730},  {23, 100, 3640},
    {33, 77, 4550},    {49, 54, 6522},     {68, 38, 8494},     {96, 24, 10466},  {127, 20, 12438},
    {158, 25, 14410},  {187, 38, 15390},   {192, 48, 16384},
};

// Both needles go through the same checks in the loop, and the comparisons after it establish what
// they share and what each has for itself.
TEST_F(OmbriskRecordBytes, NeedlesShareTheCallbackAndHaveTwoTablesOfTheSameThirteenPoints) {
  const RawRecord icon_a = background()
                               .follow(40, 8, "background child list")
                               .follow(0, 132, "icon B")
                               .follow(40, 8, "icon B child list")
                               .follow(0, 132, "icon A");
  const RawRecord needle_b = icon_a.follow(40, 8, "icon A child list").follow(0, 224, "needle B");
  const RawRecord needle_a = needle_b.follow(40, 8, "needle B child list").follow(0, 224, "needle A");
  for (const RawRecord& needle : {needle_b, needle_a}) {
    SCOPED_TRACE(needle.name());
    EXPECT_EQ(needle.i32(60), 144) << "variable.token";
    EXPECT_ZERO(needle, 64, 72);
    EXPECT_EQ(needle.f64(72), 0.0) << "variable.value";
    EXPECT_ZERO(needle, 72, 88);
    EXPECT_TRUE(module->contains(reinterpret_cast<const void*>(uintptr_t{needle.u32(88)}), 1)) << "callback";
    EXPECT_ZERO(needle, 92, 104);
    EXPECT_EQ(needle.i32(104), 191) << "needle_point.x";
    EXPECT_EQ(needle.i32(108), 16) << "needle_point.y";
    EXPECT_EQ(needle.u32(116), 13u) << "dial_count";
    EXPECT_EQ(needle.i32(120), 6) << "needle_setting";
    EXPECT_ZERO(needle, 124, 224);

    // Thirteen points of 24 bytes make 312, the length also used when the tables are compared
    // below.
    const RawRecord table = needle.follow(112, 13 * 24, needle.name() + " dial table");
    for (int i = 0; i < 13; ++i) {
      // For example, i = 9 gives offset 216, where point 10 must hold 127, 20 and 12438.
      const size_t at = 24 * i;
      EXPECT_EQ(table.i32(at), dial[i].x) << "point " << i + 1 << " x";
      EXPECT_EQ(table.i32(at + 4), dial[i].y) << "point " << i + 1 << " y";
      EXPECT_EQ(table.f64(at + 8), dial[i].value) << "point " << i + 1 << " value";
      EXPECT_ZERO(table, at + 16, at + 24);
    }
  }
  EXPECT_EQ(needle_a.u32(88), needle_b.u32(88)) << "both needles name the same callback";
  const uint32_t table_a = needle_a.u32(112), table_b = needle_b.u32(112);
  // One table must end at or before the start of the other. Merely unequal addresses would let
  // partly overlapping tables pass.
  EXPECT_TRUE(table_a + 13 * 24 <= table_b || table_b + 13 * 24 <= table_a)
      << "each needle has a table of its own: A at " << table_a << ", B at " << table_b;
  EXPECT_EQ(std::memcmp(needle_a.follow(112, 312, "A").bytes(), needle_b.follow(112, 312, "B").bytes(), 312), 0)
      << "the two tables hold the same contents";
}

// Each rule is three words, so the 24 bytes hold two rules and the second is all zero. Reading the
// list through the background is enough, because the chain test requires the needles to name the
// same address.
TEST_F(OmbriskRecordBytes, FailureListIsOneRuleThenTheZeroRule) {
  const RawRecord list = background().follow(44, 24, "failure list");
  EXPECT_EQ(list.u32(0), 1u) << "key";
  EXPECT_EQ(list.u32(4), 1u) << "action";
  EXPECT_EQ(list.u32(8), 0u) << "reserved";
  EXPECT_ZERO(list, 12, 24);
}

}  // namespace
