// A module file written again with other resources (bench/file/resource_writer.h), on the
// module this target builds: the shipped PE files on win32, where the Windows loader then maps
// each result away from its base and its resource API finds the new bitmap and can edit the
// file again, and the native twins' resource streams natively. The same resources give back
// the very file; other bitmaps are read back as written, and every section but the resources
// keeps its bytes (the base relocations their place too, unless the resources outgrow the room
// before them).
#include "bench/file/resource_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/file/decoded_gauge.h"
#include "bench/file/dib_image.h"
#include "bench/file/module_file.h"
#include "bench/file/pe_checksum.h"
#include "bench/sys/bench_error.h"

#include "tests/support/module_file_test_support.h"
#include "tests/support/pattern_bitmap.h"
#include "tests/support/published_gauges.h"
#include "tests/support/test_paths.h"

#if defined(_WIN32)
#include <windows.h>

#include "tests/module_file/resource_update.h"
#endif

namespace {

using module_file_test::get32;

bool is_pe(const bench::ModuleFile& f) { return f.format == bench::ModuleFile::Format::pe32; }
bool is_resource_section(const bench::ModuleFile& f, const bench::FileSection& s) {
  return s.name == (is_pe(f) ? ".rsrc" : ".gauge_resources");
}

// The bytes of a section as the file holds them.
std::vector<uint8_t> section_bytes(const bench::ModuleFile& f, const bench::FileSection& s) {
  return {f.bytes->begin() + s.file_offset, f.bytes->begin() + s.file_offset + s.file_size};
}

// The module's resources with bitmap `id` (every language of it) holding `data`.
std::vector<bench::FileResource> replaced(const bench::ModuleFile& f, uint32_t id, const std::vector<uint8_t>& data) {
  std::vector<bench::FileResource> resources = f.resources;
  for (bench::FileResource& r : resources)
    if (r.type == bench::resource_type_bitmap && r.id == id) r.data = data;
  return resources;
}

class ResourceWriter : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override { shipped = bench::read_module_file(test_paths::module_path(GetParam())); }

  // The rewritten file, read back; every section but the resources as it was, the relocations'
  // possibly moved; a PE file's checksum true.
  bench::ModuleFile rewrite(const std::vector<bench::FileResource>& resources) {
    written = bench::with_resources(shipped, resources);
    bench::ModuleFile read = bench::parse_module_file(written, "rewritten");
    EXPECT_EQ(read.sections.size(), shipped.sections.size());
    for (size_t i = 0; i < shipped.sections.size() && i < read.sections.size(); ++i) {
      const bench::FileSection &before = shipped.sections[i], &after = read.sections[i];
      EXPECT_EQ(after.name, before.name);
      if (is_resource_section(shipped, before)) continue;
      EXPECT_EQ(after.characteristics, before.characteristics) << before.name;
      EXPECT_EQ(after.virtual_size, before.virtual_size) << before.name;
      EXPECT_TRUE(section_bytes(read, after) == section_bytes(shipped, before)) << "the bytes of " << before.name;
      if (before.name != ".reloc") {
        EXPECT_EQ(after.rva, before.rva) << before.name;
      }
    }
    if (is_pe(shipped)) {
      const bench::StoredChecksum sum = bench::read_pe_checksum(written);
      EXPECT_EQ(sum.stored, sum.computed) << "the checksum is not the file's";
      EXPECT_EQ(read.entry_point_rva, shipped.entry_point_rva);
      EXPECT_EQ(read.image_base, shipped.image_base);
    }
    // The records still decode from the file, through its relocations, to the same tree.
    const bench::DecodedGauge gauge = bench::decode_gauge(read);
    EXPECT_EQ(gauge.elements().size(), bench::decode_gauge(shipped).elements().size());
    return read;
  }

  bench::ModuleFile shipped;
  std::vector<uint8_t> written;
};

TEST_P(ResourceWriter, TheSameResourcesGiveTheSameFile) {
  rewrite(shipped.resources);
  EXPECT_TRUE(written == *shipped.bytes) << "the resources rebuilt are not laid out as the linker laid them out";
  // The order in which they are given is not the order they are laid out in, for a PE file.
  if (is_pe(shipped)) {
    std::vector<bench::FileResource> reversed(shipped.resources.rbegin(), shipped.resources.rend());
    EXPECT_TRUE(bench::with_resources(shipped, reversed) == *shipped.bytes);
  }
}

// A face of the same size, a face far larger (which on win32 outgrows the room before the
// relocations, so they move) and a face far smaller: each is read back as written, with the
// other resources as they were.
TEST_P(ResourceWriter, AnotherBitmapIsReadBackAsWritten) {
  const struct {
    const char* what;
    int width, height;
  } sizes[] = {{"the same size", 0, 0}, {"larger", 700, 600}, {"smaller", 20, 10}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(size.what);
    const bench::FileResource* face = bench::find_resource(shipped, bench::resource_type_bitmap, 0x1000);
    ASSERT_NE(face, nullptr);
    const bench::DibImage old_face = bench::decode_dib(face->data);
    const std::vector<uint8_t> data = test_bitmaps::pattern_bitmap(size.width ? size.width : old_face.width(),
                                                                   size.height ? size.height : old_face.height());
    const bench::ModuleFile read = rewrite(replaced(shipped, 0x1000, data));
    ASSERT_EQ(read.resources.size(), shipped.resources.size());
    for (const bench::FileResource& r : shipped.resources) {
      const bench::FileResource* now = bench::find_resource(read, r.type, r.id, r.language);
      ASSERT_NE(now, nullptr) << r.type << "/" << r.id;
      EXPECT_TRUE(now->data == (r.type == bench::resource_type_bitmap && r.id == 0x1000 ? data : r.data))
          << r.type << "/" << r.id;
    }
    if (is_pe(shipped)) {
      // The image's size covers every section, and the sections leave no gap in memory.
      const uint32_t optional = get32(written, 0x3C) + 24;
      uint32_t end = 0;
      for (size_t i = 0; i < read.sections.size(); ++i) {
        const bench::FileSection& s = read.sections[i];
        const uint32_t mapped =
            (s.virtual_size + read.section_alignment - 1) / read.section_alignment * read.section_alignment;
        if (i + 1 < read.sections.size()) {
          EXPECT_EQ(s.rva + mapped, read.sections[i + 1].rva) << s.name;
        }
        end = s.rva + mapped;
      }
      EXPECT_EQ(get32(written, optional + 56), end) << "SizeOfImage";
      // The relocation directory names the relocations where they now are.
      EXPECT_EQ(get32(written, optional + 96 + 8 * 5), read.sections.back().rva);
    }
  }
}

TEST_P(ResourceWriter, RefusesWhatTheFileCannotHold) {
  std::vector<bench::FileResource> twice = shipped.resources;
  twice.push_back(twice.front());
  try {
    bench::with_resources(shipped, twice);
    ADD_FAILURE() << "two resources of one type, identifier and language were written";
  } catch (const bench::BenchError& e) {
    EXPECT_NE(std::string(e.what()).find("two resources of"), std::string::npos) << e.what();
  }
  if (!is_pe(shipped)) return;
  // A signed file: its certificate table's directory entry set.
  std::vector<uint8_t> signed_file = *shipped.bytes;
  const uint32_t optional = get32(signed_file, 0x3C) + 24;
  module_file_test::put32(signed_file, optional + 96 + 8 * 4, static_cast<uint32_t>(signed_file.size()));
  module_file_test::put32(signed_file, optional + 96 + 8 * 4 + 4, 8);
  const bench::ModuleFile signed_module = bench::parse_module_file(signed_file, "signed");
  EXPECT_THROW(bench::with_resources(signed_module, signed_module.resources), bench::BenchError);
}

#if defined(_WIN32)
// The Windows loader maps the rewritten file (a larger face, so its relocations moved) at a
// base of its own choosing, and LoadBitmap finds the new face's pixels; then the resource-update
// API edits the file again, and the loader finds what it wrote.
TEST_P(ResourceWriter, TheWindowsLoaderAndResourceApiTakeTheResult) {
  const std::vector<uint8_t> data = test_bitmaps::pattern_bitmap(700, 600);
  rewrite(replaced(shipped, 0x1000, data));
  module_file_test::ScratchDir scratch;
  const std::string path =
      (scratch.path() / std::filesystem::path(test_paths::module_path(GetParam())).filename()).string();
  module_file_test::write_bytes(path, written);

  const auto pixel_of = [&](const std::string& file, int x, int y, int width, int height) -> COLORREF {
    HMODULE module = LoadLibraryExA(file.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    EXPECT_NE(module, nullptr) << "LoadLibraryExA failed with error " << GetLastError();
    if (!module) return CLR_INVALID;
    HBITMAP bitmap = LoadBitmapA(module, MAKEINTRESOURCEA(0x1000));
    EXPECT_NE(bitmap, nullptr) << "LoadBitmapA failed with error " << GetLastError();
    COLORREF colour = CLR_INVALID;
    if (bitmap) {
      HDC dc = CreateCompatibleDC(nullptr);
      HGDIOBJ old = SelectObject(dc, bitmap);
      colour = GetPixel(dc, x, y);
      SelectObject(dc, old);
      DeleteDC(dc);
      BITMAP info{};
      GetObjectA(bitmap, sizeof info, &info);
      EXPECT_EQ(info.bmWidth, width);
      EXPECT_EQ(info.bmHeight, height);
      DeleteObject(bitmap);
    }
    FreeLibrary(module);
    return colour;
  };
  const auto expected = [](int x, int y) {
    const test_bitmaps::Rgb c = test_bitmaps::pattern_colour(test_bitmaps::pattern_index(x, y));
    return RGB(c.r, c.g, c.b);
  };
  for (const auto& [x, y] : {std::pair{0, 0}, {699, 0}, {0, 599}, {350, 300}, {699, 599}})
    EXPECT_EQ(pixel_of(path, x, y, 700, 600), static_cast<COLORREF>(expected(x, y)))
        << "pixel (" << x << ", " << y << ")";

  const std::vector<uint8_t> small = test_bitmaps::pattern_bitmap(30, 20);
  ASSERT_EQ(update_resource(path, bench::resource_type_bitmap, 0x1000,
                            static_cast<uint16_t>(shipped.resources.front().language), small),
            "");
  EXPECT_EQ(pixel_of(path, 7, 5, 30, 20), static_cast<COLORREF>(expected(7, 5)));
  const bench::ModuleFile edited = bench::read_module_file(path);
  const bench::FileResource* face = bench::find_resource(edited, bench::resource_type_bitmap, 0x1000);
  ASSERT_NE(face, nullptr);
  EXPECT_TRUE(face->data == small);
}
#endif

INSTANTIATE_TEST_SUITE_P(Modules, ResourceWriter, testing::Values("Dravel", "Kestrune", "Ombrisk"),
                         [](const auto& info) { return info.param; });

}  // namespace
