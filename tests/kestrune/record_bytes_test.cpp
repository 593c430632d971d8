// The loaded win32 module's records read as bytes at the host's published offsets, not through
// the record structs: what the host reads is what is checked.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/host/host.h"
#include "bench/host/loaded_module.h"
#include "tests/support/raw_record.h"
#include "tests/support/test_paths.h"

namespace {

// Each test loads the module afresh, walks its pointers from the linkage and import table down to
// the element records, and compares words, bit patterns and zero ranges at literal offsets. The
// fixture does the walk once in SetUp, and the tests share the resulting records and the two
// helpers for layout that elements have in common. Pointers are checked as addresses: they must be
// null, equal a record already reached, or fall inside the module. The last test also runs a host,
// because it takes the mouse list from an install call and not from the walk.
constexpr uint64_t double_0 = 0x0000000000000000ull;
// Doubles are held as bit patterns so that the comparison is exact: -0.0 would equal 0.0 as a
// double, but its top bit makes it differ from double_0.
constexpr uint64_t double_2 = 0x4000000000000000ull;
constexpr uint64_t double_minus_1 = 0xBFF0000000000000ull;
constexpr uint64_t double_360 = 0x4076800000000000ull;

class RecordBytes : public testing::Test {
 protected:
  // The order follows the pointers, since each follow reads an address out of a record opened
  // before it. The header comes from linkage word 24, the root variable from header word 8, and
  // the background from that variable's only word. The child list is 20 bytes, four element
  // pointers and an end word, so children 0 to 3 sit at offsets 0, 4, 8 and 12.
  void SetUp() override {
    module = std::make_unique<bench::LoadedModule>(test_paths::module_path("Kestrune"));
    linkage = RawRecord(*module, module->linkage(), 32, "Linkage");
    import_table = RawRecord(*module, module->import_table(), 16, "ImportTable");
    header = linkage.follow(24, 88, "GaugeHeader");
    root_var = header.follow(8, 4, "root-element variable");
    background = root_var.follow(0, 80, "background");
    children = background.follow(40, 20, "background child list");
    sprite = children.follow(0, 320, "pitch ladder");
    left = children.follow(4, 312, "left readout");
    right = children.follow(8, 312, "right readout");
    tape = children.follow(12, 248, "heading tape");
    failures = background.follow(44, 24, "failure list");
  }

  // Zero is refused before the range test, so a null callback slot fails. The check covers one
  // byte at the address, which shows that the routine starts inside the module but not what it
  // does.
  bool routine_in_module(uint32_t address) const {
    return address != 0 && module->contains(reinterpret_cast<const void*>(static_cast<uintptr_t>(address)), 1);
  }

  // The head every element shares (bytes 0 to 59).
  void check_head(const char* name, const RawRecord& e, int32_t kind, int32_t bitmap, int32_t x, int32_t y, int32_t second_x,
                  int32_t second_y, uint32_t children_word, uint32_t flags) {
    SCOPED_TRACE(name);
    EXPECT_EQ(e.i32(0), kind) << "kind";
    EXPECT_EQ(e.i32(4), bitmap) << "bitmap_id";
    EXPECT_EQ(e.i32(8), x) << "position.x";
    EXPECT_EQ(e.i32(12), y) << "position.y";
    // first_non_zero gives -1 when the whole range is zero. The end offset is exclusive: byte 24
    // belongs to second_point.x, which is 203 for the pitch ladder.
    EXPECT_EQ(e.first_non_zero(16, 24), -1) << "host_pair";
    EXPECT_EQ(e.i32(24), second_x) << "second_point.x";
    EXPECT_EQ(e.i32(28), second_y) << "second_point.y";
    // The element must point back to the very header it was reached from.
    EXPECT_EQ(e.u32(32), header.address()) << "gauge";
    EXPECT_EQ(e.u32(36), 0u) << "host_word";
    EXPECT_EQ(e.u32(40), children_word) << "children";
    EXPECT_EQ(e.u32(44), failures.address()) << "failures: the gauge's one list";
    EXPECT_EQ(e.u32(48), flags) << "image_flags";
    EXPECT_EQ(e.first_non_zero(52, 60), -1) << "reserved";
  }

  // A TokenVar with its token and every other byte zero.
  void check_variable(const char* name, const RawRecord& e, size_t offset, int32_t token) {
    EXPECT_EQ(e.i32(offset), token) << name << " token at " << offset;
    EXPECT_EQ(e.first_non_zero(offset + 4, offset + 28), -1) << name << " host fields and value at " << offset;
  }

  std::unique_ptr<bench::LoadedModule> module;
  RawRecord linkage, import_table, header, root_var, background, children, sprite, left, right, tape, failures;
};

TEST_F(RecordBytes, LinkageNamesOneRoutineInBothSlotsAndImportTableIsUnbound) {
  EXPECT_EQ(linkage.u32(0), 0x13u) << "version";
  EXPECT_TRUE(routine_in_module(linkage.u32(4))) << "module_init";
  // Slot 8 is compared with slot 4, which has just been shown to lie in the module, so it needs no
  // range test of its own.
  EXPECT_EQ(linkage.u32(8), linkage.u32(4)) << "module_deinit must name the same routine as module_init";
  EXPECT_EQ(linkage.first_non_zero(12, 24), -1) << "reserved";
  EXPECT_EQ(linkage.u32(28), 0u) << "gauges ends after one header";
  EXPECT_EQ(import_table.u32(0), 0x0Fu);
  EXPECT_EQ(import_table.u32(4), 0u) << "the services address is null until the host binds the module";
  EXPECT_EQ(import_table.first_non_zero(8, 16), -1) << "the end entry";
}

TEST_F(RecordBytes, GaugeHeader) {
  EXPECT_EQ(header.u32(0), 610u) << "version";
  const char* name = reinterpret_cast<const char*>(static_cast<uintptr_t>(header.u32(4)));
  // The 13 bytes are the 12 characters of the name and its terminating zero. This is an assertion
  // because the next line reads through the pointer, which must not happen if the range is outside
  // the module.
  ASSERT_TRUE(module->contains(name, 13));
  EXPECT_EQ(std::string(name, 13), std::string("v62_Kestrune", 13));
  std::vector<uint32_t> routines;
  // Offsets 12 to 36 in steps of 4 give seven routine slots.
  for (size_t offset = 12; offset <= 36; offset += 4) {
    EXPECT_TRUE(routine_in_module(header.u32(offset))) << "routine at offset " << offset;
    routines.push_back(header.u32(offset));
  }
  // No two slots may share a routine. Index i maps back to offset 12 + 4 * i, so index 2 is
  // reported as offset 20.
  for (size_t i = 0; i < routines.size(); ++i)
    for (size_t j = i + 1; j < routines.size(); ++j)
      EXPECT_NE(routines[i], routines[j]) << "routines at offsets " << 12 + 4 * i << " and " << 12 + 4 * j;
  EXPECT_EQ(header.u32(40), 0u) << "reserved";
  EXPECT_EQ(header.u32(44), 89u) << "nominal_size";
  EXPECT_EQ(header.first_non_zero(48, 88), -1) << "host_words";
}

TEST_F(RecordBytes, BackgroundChildListAndFailureList) {
  check_head("background", background, 0, 0x1000, 0, 0, 0, 0, children.address(), 1);
  EXPECT_EQ(background.u32(60), 0u) << "host_ref is null until list_install";
  EXPECT_EQ(background.first_non_zero(64, 80), -1) << "host_words";
  const int32_t kinds[] = {6, 2, 2, 5};
  // Only the 60 shared head bytes of each child are opened here, because the full records differ
  // in length: 320, 312, 312 and 248 bytes.
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(children.follow(4 * i, 60, "child").i32(0), kinds[i]) << "kind of child " << i;
  EXPECT_EQ(children.u32(16), 0u) << "the child list ends after four elements";
  // The list is two rules of 12 bytes each: one with key 8, then the all-zero one that ends it.
  EXPECT_EQ(failures.u32(0), 8u) << "key";
  EXPECT_EQ(failures.u32(4), 0u) << "action";
  EXPECT_EQ(failures.u32(8), 0u) << "reserved";
  EXPECT_EQ(failures.first_non_zero(12, 24), -1) << "the zero rule ends the list";
}

TEST_F(RecordBytes, PitchLadderSprite) {
  check_head("pitch ladder", sprite, 6, 0x2000, 71, 120, 203, 250, 0, 1);
  // Each of the three axes takes 40 bytes: a 28-byte variable, a 4-byte callback and an 8-byte
  // scale. They therefore start at 60, 100 and 140, and the settings follow at 180.
  check_variable("x", sprite, 60, 0);
  EXPECT_EQ(sprite.u32(88), 0u) << "x_callback";
  EXPECT_EQ(sprite.u64(92), double_0) << "x_scale";
  check_variable("y", sprite, 100, 78);
  EXPECT_TRUE(routine_in_module(sprite.u32(128))) << "y_callback";
  EXPECT_EQ(sprite.u64(132), double_2) << "y_scale";
  check_variable("angle", sprite, 140, 80);
  EXPECT_EQ(sprite.u32(168), 0u) << "angle_callback";
  EXPECT_EQ(sprite.u64(172), double_minus_1) << "angle_scale";
  // The floats are compared as bits too, so 0.55f must be the nearest single-precision value
  // exactly.
  EXPECT_EQ(sprite.u32(180), 0x3F400000u) << "float_settings[0], 0.75f";
  EXPECT_EQ(sprite.u32(184), 0x3F0CCCCDu) << "float_settings[1], 0.55f";
  EXPECT_EQ(sprite.i32(188), 76) << "int_settings[0]";
  EXPECT_EQ(sprite.i32(192), 76) << "int_settings[1]";
  EXPECT_EQ(sprite.first_non_zero(196, 320), -1) << "host_words";
}

TEST_F(RecordBytes, Readouts) {
  struct Readout {
    const char* name;
    RawRecord e;
    int32_t x, token, box_w, box_h;
    uint32_t text_length;
  };
  // Both readouts share one layout, so the table holds just what differs between them: x, token,
  // box size and text length.
  const Readout readouts[] = {{"left readout", left, 50, 61, 60, 35, 5}, {"right readout", right, 280, 73, 80, 40, 6}};
  for (const Readout& r : readouts) {
    SCOPED_TRACE(r.name);
    check_head(r.name, r.e, 2, -1, r.x, 230, 0, 0, 0, 1);
    // Three variables of 28 bytes start at 60, 88 and 116 and end at 144. Only the first has a
    // token.
    check_variable("variable 1", r.e, 60, r.token);
    check_variable("variable 2", r.e, 88, 0);
    check_variable("variable 3", r.e, 116, 0);
    EXPECT_EQ(r.e.first_non_zero(144, 168), -1) << "reserved_words";
    EXPECT_TRUE(routine_in_module(r.e.u32(168))) << "callbacks[0]";
    EXPECT_EQ(r.e.u32(172), 0u) << "callbacks[1]";
    EXPECT_EQ(r.e.u32(176), 0u) << "callbacks[2]";
    EXPECT_TRUE(routine_in_module(r.e.u32(180))) << "string_callback";
    EXPECT_EQ(r.e.u32(184), 0u) << "text_buffer is null as built";
    EXPECT_EQ(r.e.u32(188), 0u) << "reserved_word";
    EXPECT_EQ(r.e.i32(192), r.box_w) << "box width";
    EXPECT_EQ(r.e.i32(196), r.box_h) << "box height";
    EXPECT_EQ(r.e.first_non_zero(200, 208), -1) << "reserved_pair";
    EXPECT_EQ(r.e.u32(208), 0x0040FF40u) << "text_colour";
    EXPECT_EQ(r.e.first_non_zero(212, 248), -1) << "reserved_block";
    // The initialiser fills the rest of the array with zeros, so comparing all 32 bytes also
    // catches stray bytes after the five letters.
    char face[32] = "Arial";
    EXPECT_EQ(std::memcmp(r.e.bytes() + 248, face, 32), 0) << "font_face must be \"Arial\" and zero bytes to 32";
    EXPECT_EQ(r.e.i32(280), 400) << "font_weight";
    EXPECT_EQ(r.e.u32(284), 1u) << "string_setting";
    EXPECT_EQ(r.e.u32(288), 0x25u) << "text_flags";
    EXPECT_EQ(r.e.u32(292), r.text_length) << "text_length";
    EXPECT_EQ(r.e.first_non_zero(296, 312), -1) << "host_words";
  }
  EXPECT_EQ(left.u32(168), right.u32(168)) << "both readouts name the one readout_value";
  EXPECT_NE(left.u32(180), right.u32(180)) << "each readout has a string callback of its own";
}

TEST_F(RecordBytes, HeadingTapeMovingImage) {
  check_head("heading tape", tape, 5, 0x4000, 100, 90, 0, 0, 0, 2);
  // Each axis takes 48 bytes here, 8 more than in the sprite, because a minimum and a maximum
  // replace the single scale. The y axis therefore starts at 108 and the host words at 156.
  check_variable("x", tape, 60, 83);
  EXPECT_TRUE(routine_in_module(tape.u32(88))) << "x_callback";
  EXPECT_EQ(tape.u64(92), double_0) << "x_min";
  EXPECT_EQ(tape.u64(100), double_360) << "x_max";
  check_variable("y", tape, 108, 0);
  EXPECT_EQ(tape.u32(136), 0u) << "y_callback";
  EXPECT_EQ(tape.u64(140), double_0) << "y_min";
  EXPECT_EQ(tape.u64(148), double_0) << "y_max";
  EXPECT_EQ(tape.first_non_zero(156, 248), -1) << "host_words";
}

TEST_F(RecordBytes, TheFiveCallbacksAreFiveRoutines) {
  // The right readout's word at 168 is left out because it must equal the left's; including it
  // would make the pairwise check fail.
  const uint32_t callbacks[] = {sprite.u32(128), left.u32(168), left.u32(180), right.u32(180), tape.u32(88)};
  for (size_t i = 0; i < 5; ++i)
    for (size_t j = i + 1; j < 5; ++j) EXPECT_NE(callbacks[i], callbacks[j]) << "callbacks " << i << " and " << j;
}

// The mouse list as the gauge hands it to the host's mouse_install.
RawRecord installed_mouse_list(bench::LoadedModule& module) {
  bench::Host host(module);
  host.install(0);
  // The list address is the first argument of the second traced call. It is read before kill,
  // while the record is opened after it, so the list has to remain in the module once the gauge is
  // shut down.
  const uintptr_t list = host.trace.at(1).args.at(0);
  host.kill();
  return RawRecord(module, list, 132, "mouse list");
}

TEST_F(RecordBytes, MouseListIsDravelsButForTheHostId) {
  bench::LoadedModule dravel(test_paths::module_path("Dravel"));
  const RawRecord ours = installed_mouse_list(*module);
  const RawRecord theirs = installed_mouse_list(dravel);
  EXPECT_EQ(ours.u32(0), 1u) << "kind of record 1";
  EXPECT_EQ(ours.u32(24), 0xA505u) << "host_id of record 1";
  EXPECT_EQ(theirs.u32(24), 0xA604u) << "Dravel's host_id";
  for (size_t i = 0; i < 132; ++i) {
    // Bytes 24 to 27 are the host_id, the one word meant to differ, and both its values are
    // checked above. Bytes 23 and 28 are still compared.
    if (i >= 24 && i < 28) continue;
    EXPECT_EQ(ours.bytes()[i], theirs.bytes()[i]) << "mouse list byte " << i;
  }
}

}  // namespace
