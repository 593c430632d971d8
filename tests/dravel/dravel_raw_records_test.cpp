// Dravel's records in the module the Windows loader mapped, read as raw bytes at the published
// offsets rather than through the bench's structs.
#include <gtest/gtest.h>

#include <string>

#include "bench/core/host.h"
#include "bench/core/loaded_module.h"
#include "support/raw_bytes.h"
#include "support/test_paths.h"

namespace {

using raw::f64;
using raw::i32;
using raw::u32;
using raw::zero;

class DravelRawRecords : public testing::Test {
 protected:
  bench::LoadedModule module{test_paths::module_path("Dravel")};
  uintptr_t linkage = reinterpret_cast<uintptr_t>(module.linkage());
  uintptr_t header = u32(linkage, 24);
  uintptr_t root_var = u32(header, 8);
  uintptr_t background = u32(root_var, 0);
  uintptr_t needle = u32(u32(background, 40), 0);
  uintptr_t failures = u32(background, 44);

  bool inside(uintptr_t address, size_t size) { return module.contains(reinterpret_cast<void*>(address), size); }
};

TEST_F(DravelRawRecords, LinkageAndImportTableAsShipped) {
  EXPECT_EQ(u32(linkage, 0), 0x13u);
  EXPECT_TRUE(inside(u32(linkage, 4), 1)) << "module_init";
  EXPECT_TRUE(inside(u32(linkage, 8), 1)) << "module_deinit";
  EXPECT_NE(u32(linkage, 4), u32(linkage, 8)) << "Dravel has two separate empty routines";
  EXPECT_TRUE(zero(linkage, 12, 12)) << "reserved words";
  EXPECT_TRUE(inside(header, 88));
  EXPECT_EQ(u32(linkage, 28), 0u) << "the gauge list ends after one header";

  const uintptr_t imports = reinterpret_cast<uintptr_t>(module.import_table());
  EXPECT_EQ(u32(imports, 0), 0x0Fu);
  EXPECT_EQ(u32(imports, 4), 0u) << "the services address is null before the host binds";
  EXPECT_EQ(u32(imports, 8), 0u);
  EXPECT_EQ(u32(imports, 12), 0u);
  bench::Host host(module);
  EXPECT_EQ(u32(imports, 4), reinterpret_cast<uintptr_t>(host.services_table(0))) << "binding writes entry 0";
}

TEST_F(DravelRawRecords, GaugeHeader) {
  EXPECT_EQ(u32(header, 0), 610u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(u32(header, 4))), "SDK.FUEL");
  EXPECT_TRUE(inside(root_var, 4));
  for (uint32_t offset = 12; offset <= 36; offset += 4) EXPECT_TRUE(inside(u32(header, offset), 1)) << "routine at " << offset;
  EXPECT_EQ(u32(header, 40), 0u);
  EXPECT_EQ(u32(header, 44), 57u);
  EXPECT_TRUE(zero(header, 48, 40)) << "host words";
}

TEST_F(DravelRawRecords, BackgroundStatic) {
  ASSERT_TRUE(inside(background, 80));
  EXPECT_EQ(i32(background, 0), 0);
  EXPECT_EQ(i32(background, 4), 0x1000);
  EXPECT_EQ(i32(background, 8), 9);
  EXPECT_EQ(i32(background, 12), 0);
  EXPECT_TRUE(zero(background, 16, 16)) << "host_pair and second_point";
  EXPECT_EQ(u32(background, 32), header);
  EXPECT_EQ(u32(background, 36), 0u);
  const uintptr_t children = u32(background, 40);
  EXPECT_EQ(u32(children, 4), 0u) << "the child list holds the needle, then null";
  EXPECT_EQ(u32(background, 48), 1u);
  EXPECT_TRUE(zero(background, 52, 28)) << "reserved, host_ref and host words";
}

TEST_F(DravelRawRecords, NeedleAndDialTable) {
  ASSERT_TRUE(inside(needle, 224));
  EXPECT_EQ(i32(needle, 0), 1);
  EXPECT_EQ(i32(needle, 4), 0x2000);
  EXPECT_EQ(i32(needle, 8), 150);
  EXPECT_EQ(i32(needle, 12), 150);
  EXPECT_TRUE(zero(needle, 16, 8));
  EXPECT_EQ(i32(needle, 24), 6);
  EXPECT_EQ(i32(needle, 28), 12);
  EXPECT_EQ(u32(needle, 32), header);
  EXPECT_EQ(u32(needle, 36), 0u);
  EXPECT_EQ(u32(needle, 40), 0u) << "the needle has no children";
  EXPECT_EQ(u32(needle, 44), failures) << "background and needle name one failure list";
  EXPECT_EQ(u32(needle, 48), 3u);
  EXPECT_TRUE(zero(needle, 52, 8));
  EXPECT_EQ(i32(needle, 60), 138);
  EXPECT_TRUE(zero(needle, 64, 24)) << "host words, value 0.0 and host tail of the variable";
  EXPECT_TRUE(inside(u32(needle, 88), 1)) << "callback";
  EXPECT_TRUE(zero(needle, 92, 12));
  EXPECT_EQ(i32(needle, 104), 111);
  EXPECT_EQ(i32(needle, 108), 12);
  EXPECT_EQ(u32(needle, 116), 4u);
  EXPECT_EQ(i32(needle, 120), 6);
  EXPECT_TRUE(zero(needle, 124, 100));

  const uintptr_t dial = u32(needle, 112);
  ASSERT_TRUE(inside(dial, 4 * 24));
  const struct {
    int32_t x, y;
    double value;
  } points[] = {{41, 178, 0}, {119, 47, 2500}, {246, 93, 5000}, {241, 221, 10000}};
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(i32(dial, 24 * i), points[i].x) << "point " << i + 1;
    EXPECT_EQ(i32(dial, 24 * i + 4), points[i].y) << "point " << i + 1;
    EXPECT_EQ(f64(dial, 24 * i + 8), points[i].value) << "point " << i + 1;
    EXPECT_TRUE(zero(dial, 24 * i + 16, 8)) << "point " << i + 1;
  }
}

TEST_F(DravelRawRecords, FailureListAndMouseList) {
  ASSERT_TRUE(inside(failures, 36));
  const uint32_t expected_rules[] = {1, 2, 0, 10, 1, 0, 0, 0, 0};
  for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(u32(failures, 4 * i), expected_rules[i]) << "failure word " << i;

  bench::Host host(module);
  host.install(0);
  ASSERT_GE(host.trace.size(), 2u);
  const uintptr_t list = host.trace[1].args.at(0);
  ASSERT_TRUE(inside(list, 132));
  const uint32_t kinds[] = {1, 3, 0};
  for (uint32_t r = 0; r < 3; ++r) {
    const uintptr_t rect = list + 44 * r;
    EXPECT_EQ(u32(rect, 0), kinds[r]) << "record " << r + 1;
    EXPECT_TRUE(zero(rect, 4, 16)) << "box of record " << r + 1;
    EXPECT_EQ(i32(rect, 20), -1) << "option of record " << r + 1;
    EXPECT_EQ(u32(rect, 24), r == 0 ? 0xA604u : 0u) << "host_id of record " << r + 1;
    EXPECT_TRUE(zero(rect, 28, 16)) << "tail words of record " << r + 1;
  }
  host.kill();
}

}  // namespace
