// Dravel's records in the module the Windows loader mapped, read as raw bytes at the published
// offsets rather than through the bench's structs.
#include <gtest/gtest.h>

#include <string>

#include "bench/host/host.h"
#include "bench/host/loaded_module.h"
#include "tests/support/raw_record.h"
#include "tests/support/test_paths.h"

namespace {

// The members are initialised in the order they are declared, and each record is reached through
// an earlier one, so moving a line above the one it follows would read an unbuilt record.
// GoogleTest builds a new fixture for each test, so each starts with its own LoadedModule.
class DravelRawRecords : public testing::Test {
 protected:
  bench::LoadedModule module{test_paths::module_path("Dravel")};
  RawRecord linkage{module, module.linkage(), 32, "Linkage"};
  RawRecord header = linkage.follow(24, 88, "GaugeHeader");
  RawRecord root_var = header.follow(8, 4, "root-element variable");
  RawRecord background = root_var.follow(0, 80, "background");
  // Two steps: offset 40 of the background leads to its child list, and the list's first word
  // leads to the needle.
  RawRecord needle = background.follow(40, 8, "background child list").follow(0, 224, "needle");
  RawRecord failures = background.follow(44, 36, "failure list");

  // Routine addresses are only checked to lie within the module; nothing is called through them.
  bool inside(uintptr_t address, size_t size) { return module.contains(reinterpret_cast<void*>(address), size); }
};

TEST_F(DravelRawRecords, LinkageAndImportTableAsShipped) {
  EXPECT_EQ(linkage.u32(0), 0x13u);
  EXPECT_TRUE(inside(linkage.u32(4), 1)) << "module_init";
  EXPECT_TRUE(inside(linkage.u32(8), 1)) << "module_deinit";
  EXPECT_NE(linkage.u32(4), linkage.u32(8)) << "Dravel has two separate empty routines";
  EXPECT_TRUE(linkage.zero(12, 12)) << "reserved words";
  EXPECT_EQ(linkage.u32(28), 0u) << "the gauge list ends after one header";

  // These words must be read before the Host below is constructed, because its constructor fills
  // in the word at offset 4. The same record then shows the new value, as it reads the module's
  // memory and not a copy.
  const RawRecord imports(module, module.import_table(), 16, "ImportTable");
  EXPECT_EQ(imports.u32(0), 0x0Fu);
  EXPECT_EQ(imports.u32(4), 0u) << "the services address is null before the host binds";
  EXPECT_EQ(imports.u32(8), 0u);
  EXPECT_EQ(imports.u32(12), 0u);
  bench::Host host(module);
  EXPECT_EQ(imports.u32(4), reinterpret_cast<uintptr_t>(host.services_table(0))) << "binding writes entry 0";
}

TEST_F(DravelRawRecords, GaugeHeader) {
  EXPECT_EQ(header.u32(0), 610u);
  // Nine bytes are the eight letters of the name and the null that ends the string.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(header.follow(4, 9, "gauge_name").bytes())), "SDK.FUEL");
  // Offsets 12, 16 and so on up to 36 hold seven routine addresses.
  for (uint32_t offset = 12; offset <= 36; offset += 4) EXPECT_TRUE(inside(header.u32(offset), 1)) << "routine at " << offset;
  EXPECT_EQ(header.u32(40), 0u);
  EXPECT_EQ(header.u32(44), 57u);
  EXPECT_TRUE(header.zero(48, 40)) << "host words";
}

TEST_F(DravelRawRecords, BackgroundStatic) {
  EXPECT_EQ(background.i32(0), 0);
  EXPECT_EQ(background.i32(4), 0x1000);
  EXPECT_EQ(background.i32(8), 9);
  EXPECT_EQ(background.i32(12), 0);
  EXPECT_TRUE(background.zero(16, 16)) << "host_pair and second_point";
  // The background points back to the header it was reached from, and the needle does the same at
  // its own offset 32.
  EXPECT_EQ(background.u32(32), header.address());
  EXPECT_EQ(background.u32(36), 0u);
  const RawRecord children = background.follow(40, 8, "background child list");
  EXPECT_EQ(children.u32(4), 0u) << "the child list holds the needle, then null";
  EXPECT_EQ(background.u32(48), 1u);
  // 52 + 28 = 80, so this check reaches the end of the record.
  EXPECT_TRUE(background.zero(52, 28)) << "reserved, host_ref and host words";
}

TEST_F(DravelRawRecords, NeedleAndDialTable) {
  EXPECT_EQ(needle.i32(0), 1);
  EXPECT_EQ(needle.i32(4), 0x2000);
  EXPECT_EQ(needle.i32(8), 150);
  EXPECT_EQ(needle.i32(12), 150);
  EXPECT_TRUE(needle.zero(16, 8));
  EXPECT_EQ(needle.i32(24), 6);
  EXPECT_EQ(needle.i32(28), 12);
  EXPECT_EQ(needle.u32(32), header.address());
  EXPECT_EQ(needle.u32(36), 0u);
  EXPECT_EQ(needle.u32(40), 0u) << "the needle has no children";
  EXPECT_EQ(needle.u32(44), failures.address()) << "background and needle name one failure list";
  EXPECT_EQ(needle.u32(48), 3u);
  EXPECT_TRUE(needle.zero(52, 8));
  // This is the number the command line tests pass to `--set` and `--var` to move this gauge.
  EXPECT_EQ(needle.i32(60), 138);
  // The range includes a double, and only +0.0 has all its bits zero; -0.0 would fail here.
  EXPECT_TRUE(needle.zero(64, 24)) << "host words, value 0.0 and host tail of the variable";
  EXPECT_TRUE(inside(needle.u32(88), 1)) << "callback";
  EXPECT_TRUE(needle.zero(92, 12));
  EXPECT_EQ(needle.i32(104), 111);
  EXPECT_EQ(needle.i32(108), 12);
  // The count agrees with the four points of the dial table that offset 112 leads to.
  EXPECT_EQ(needle.u32(116), 4u);
  EXPECT_EQ(needle.i32(120), 6);
  EXPECT_TRUE(needle.zero(124, 100));

  // Each point takes 24 bytes: x at 0, y at 4, the value as a double at 8 and eight zero bytes at
  // 16. The third point, i = 2, has its x at 48, its y at 52 and its value at 56.
  const RawRecord dial = needle.follow(112, 4 * 24, "dial table");
  const struct {
    int32_t x, y;
    double value;
  } points[] = {{41, 178, 0}, {119, 47, 2500}, {246, 93, 5000}, {241, 221, 10000}};
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(dial.i32(24 * i), points[i].x) << "point " << i + 1;
    EXPECT_EQ(dial.i32(24 * i + 4), points[i].y) << "point " << i + 1;
    EXPECT_EQ(dial.f64(24 * i + 8), points[i].value) << "point " << i + 1;
    EXPECT_TRUE(dial.zero(24 * i + 16, 8)) << "point " << i + 1;
  }
}

TEST_F(DravelRawRecords, FailureListAndMouseList) {
  const uint32_t expected_rules[] = {1, 2, 0, 10, 1, 0, 0, 0, 0};
  // Nine words of four bytes cover the whole 36-byte record.
  for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(failures.u32(4 * i), expected_rules[i]) << "failure word " << i;

  // The mouse list's address is taken from the host's trace: installing gauge 0 records calls, and
  // the second one has the list as its first argument. The size check keeps `trace[1]` in range.
  bench::Host host(module);
  host.install(0);
  ASSERT_GE(host.trace.size(), 2u);
  const uintptr_t list = host.trace[1].args.at(0);
  const uint32_t kinds[] = {1, 3, 0};
  for (uint32_t r = 0; r < 3; ++r) {
    // The records lie back to back, 44 bytes each, so the third starts at list + 88.
    const RawRecord rect(module, list + 44 * r, 44, "mouse record " + std::to_string(r + 1));
    EXPECT_EQ(rect.u32(0), kinds[r]) << "record " << r + 1;
    EXPECT_TRUE(rect.zero(4, 16)) << "box of record " << r + 1;
    EXPECT_EQ(rect.i32(20), -1) << "option of record " << r + 1;
    EXPECT_EQ(rect.u32(24), r == 0 ? 0xA604u : 0u) << "host_id of record " << r + 1;
    EXPECT_TRUE(rect.zero(28, 16)) << "tail words of record " << r + 1;
  }
  host.kill();
}

}  // namespace
