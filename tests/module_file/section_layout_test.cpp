// The shipped DLLs' headers and section tables, read from the files, their checksums, and each
// module run by the Windows loader at a base other than the one it was linked for.
#include <gtest/gtest.h>
// imagehlp.h needs the types windows.h declares, so the two keep this order.
// clang-format off
#include <windows.h>
#include <imagehlp.h>
// clang-format on

#include <algorithm>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "panel/string_element.h"

#include "bench/file/pe_checksum.h"
#include "bench/host/gauge_session.h"

#include "tests/support/module_file_test_support.h"
#include "tests/support/test_paths.h"

namespace {

using module_file_test::get16;
using module_file_test::get32;

struct Section {
  std::string name;
  uint32_t rva, virtual_size, file_offset, file_size, flags;
};

struct Directory {
  uint32_t rva, size;
};

// The fields of a PE32 image's headers that say where its sections and tables lie.
struct ImageLayout {
  uint32_t image_base = 0, section_alignment = 0, file_alignment = 0, image_size = 0, header_size = 0;
  uint16_t dll_characteristics = 0;
  std::vector<Section> sections;
  std::vector<Directory> directories;
};

ImageLayout read_layout(const std::vector<uint8_t>& b) {
  ImageLayout l;
  const size_t pe = get32(b, 0x3C), optional = pe + 24;
  const size_t table = optional + get16(b, pe + 20);
  l.image_base = get32(b, optional + 28);
  l.section_alignment = get32(b, optional + 32);
  l.file_alignment = get32(b, optional + 36);
  l.image_size = get32(b, optional + 56);
  l.header_size = get32(b, optional + 60);
  l.dll_characteristics = get16(b, optional + 70);
  for (uint32_t i = 0, n = get32(b, optional + 92); i < n; ++i)
    l.directories.push_back({get32(b, optional + 96 + 8 * i), get32(b, optional + 100 + 8 * i)});
  for (uint16_t i = 0, n = get16(b, pe + 6); i < n; ++i) {
    const size_t s = table + 40 * i;
    char name[9] = {};
    std::memcpy(name, &b[s], 8);
    l.sections.push_back(
        {name, get32(b, s + 12), get32(b, s + 8), get32(b, s + 20), get32(b, s + 16), get32(b, s + 36)});
  }
  return l;
}

const char* const directory_names[16] = {
    "export",         "import",       "resource",           "exception",      "certificate",        "base relocation",
    "debug",          "architecture", "global pointer",     "thread storage", "load configuration", "bound import",
    "import address", "delay import", "runtime descriptor", "reserved"};

class SectionLayout : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    bytes = module_file_test::read_bytes(test_paths::module_path(GetParam()));
    ASSERT_GT(bytes.size(), 0x200u);
    layout = read_layout(bytes);
  }
  std::vector<uint8_t> bytes;
  ImageLayout layout;
};

TEST_P(SectionLayout, NoSectionIsBothWritableAndExecutable) {
  for (const Section& s : layout.sections) {
    const bool code = s.flags & (IMAGE_SCN_MEM_EXECUTE | IMAGE_SCN_CNT_CODE);
    EXPECT_FALSE(code && (s.flags & IMAGE_SCN_MEM_WRITE))
        << s.name << " is writable and holds code (flags " << std::hex << s.flags << ")";
  }
}

TEST_P(SectionLayout, SectionsStandOnTheAlignmentsEveryLoaderTakes) {
  EXPECT_EQ(layout.section_alignment, 4096u);
  EXPECT_GE(layout.file_alignment, 512u);
  EXPECT_EQ(layout.file_alignment & (layout.file_alignment - 1), 0u) << "file alignment " << layout.file_alignment;
  EXPECT_EQ(layout.header_size % layout.file_alignment, 0u) << "header size " << layout.header_size;
  ASSERT_FALSE(layout.sections.empty());
  uint32_t next_rva = layout.section_alignment, next_offset = layout.header_size;
  for (const Section& s : layout.sections) {
    EXPECT_EQ(s.rva % layout.section_alignment, 0u) << s.name << " at " << std::hex << s.rva;
    EXPECT_GE(s.rva, next_rva) << s.name << " overlaps the section before it";
    if (s.file_size) {
      EXPECT_EQ(s.file_offset % layout.file_alignment, 0u) << s.name << " at file offset " << s.file_offset;
      EXPECT_EQ(s.file_size % layout.file_alignment, 0u) << s.name << " of " << s.file_size << " bytes";
      EXPECT_GE(s.file_offset, next_offset) << s.name << " overlaps the file bytes before it";
      next_offset = s.file_offset + s.file_size;
    }
    next_rva =
        s.rva + (s.virtual_size + layout.section_alignment - 1) / layout.section_alignment * layout.section_alignment;
  }
  EXPECT_EQ(layout.image_size, next_rva) << "image size";
  EXPECT_EQ(bytes.size(), next_offset) << "bytes after the last section";
  EXPECT_TRUE(layout.dll_characteristics & IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE) << "loads at any base";
}

// Each table the headers name lies wholly inside one section, in bytes the file holds.
TEST_P(SectionLayout, EveryDataDirectoryLiesInsideItsSection) {
  ASSERT_GE(layout.directories.size(), 16u);
  for (size_t i = 0; i < layout.directories.size(); ++i) {
    const Directory d = layout.directories[i];
    if (d.rva == 0 && d.size == 0) continue;
    const Section* home = nullptr;
    for (const Section& s : layout.sections)
      if (d.rva >= s.rva && d.rva < s.rva + s.virtual_size) home = &s;
    ASSERT_NE(home, nullptr) << "the " << directory_names[i] << " directory at " << std::hex << d.rva
                             << " lies in no section";
    const uint32_t end = d.rva - home->rva + d.size;
    EXPECT_LE(end, home->virtual_size) << "the " << directory_names[i] << " directory runs past " << home->name;
    EXPECT_LE(end, home->file_size) << "the " << directory_names[i] << " directory runs past the bytes of "
                                    << home->name << " in the file";
  }
  EXPECT_NE(layout.directories[IMAGE_DIRECTORY_ENTRY_EXPORT].size, 0u) << "no export directory";
  EXPECT_NE(layout.directories[IMAGE_DIRECTORY_ENTRY_RESOURCE].size, 0u) << "no resource directory";
  EXPECT_NE(layout.directories[IMAGE_DIRECTORY_ENTRY_BASERELOC].size, 0u) << "no base relocations";
}

// The resources fill a section of their own, initialised read-only data, with the resource
// directory at its start, as resource compilers write it: the Windows resource-update API
// rewrites that section whole, and would take anything else in it along.
TEST_P(SectionLayout, TheResourcesFillASectionOfTheirOwn) {
  const Section* resources = nullptr;
  for (const Section& s : layout.sections)
    if (s.name == ".rsrc") {
      EXPECT_EQ(resources, nullptr) << "a second .rsrc section";
      resources = &s;
    }
  ASSERT_NE(resources, nullptr) << "no .rsrc section";
  EXPECT_EQ(resources->flags, uint32_t{IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_MEM_READ})
      << ".rsrc flags " << std::hex << resources->flags << ", expected initialised read-only data";
  ASSERT_GE(layout.directories.size(), 16u);
  const Directory d = layout.directories[IMAGE_DIRECTORY_ENTRY_RESOURCE];
  EXPECT_EQ(d.rva, resources->rva) << "the resource directory does not start .rsrc";
  EXPECT_EQ(d.size, resources->virtual_size) << ".rsrc holds more than the resources";
  for (size_t i = 0; i < layout.directories.size(); ++i) {
    const Directory other = layout.directories[i];
    if (i == IMAGE_DIRECTORY_ENTRY_RESOURCE || other.size == 0) continue;
    EXPECT_FALSE(other.rva < resources->rva + resources->virtual_size && resources->rva < other.rva + other.size)
        << "the " << directory_names[i] << " directory lies in .rsrc";
  }
}

// The checksum the header stores is the one the file's bytes give, by the bench's own sum and by
// the Windows image-help routine.
TEST_P(SectionLayout, TheStoredChecksumIsTheFilesOwn) {
  const bench::StoredChecksum sum = bench::read_pe_checksum(bytes);
  EXPECT_EQ(sum.offset, get32(bytes, 0x3C) + 24u + 64u);
  EXPECT_EQ(sum.stored, sum.computed) << std::hex << "stored 0x" << sum.stored << ", the file gives 0x" << sum.computed;
  DWORD header_sum = 0, windows_sum = 0;
  ASSERT_NE(CheckSumMappedFile(bytes.data(), static_cast<DWORD>(bytes.size()), &header_sum, &windows_sum), nullptr);
  EXPECT_EQ(header_sum, sum.stored);
  EXPECT_EQ(windows_sum, sum.computed) << std::hex << "Windows gives 0x" << windows_sum;
}

// The bench's checksum against the Windows image-help routine on edits of a shipped file: the
// sum must see every byte but the checksum field's, an odd last byte, and many carries.
TEST(PeChecksum, AgreesWithWindowsOnEditedFiles) {
  const std::vector<uint8_t> shipped = module_file_test::read_bytes(test_paths::module_path("Dravel"));
  ASSERT_GT(shipped.size(), 0x1000u);
  const size_t field = get32(shipped, 0x3C) + 24 + 64;
  const struct {
    const char* edit;
    std::function<void(std::vector<uint8_t>&)> apply;
  } cases[] = {
      {"none", [](std::vector<uint8_t>&) {}},
      {"one byte flipped", [](std::vector<uint8_t>& b) { b[b.size() / 2] ^= 0x5A; }},
      {"the checksum field changed", [&](std::vector<uint8_t>& b) { module_file_test::put32(b, field, 0xFFFFFFFF); }},
      {"a byte appended", [](std::vector<uint8_t>& b) { b.push_back(0xC3); }},
      {"every byte after the headers 0xFF",
       [](std::vector<uint8_t>& b) { std::fill(b.begin() + 0x400, b.end(), uint8_t{0xFF}); }},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> file = shipped;
    c.apply(file);
    const size_t length = file.size();
    file.push_back(0);  // the routine reads an odd last byte as a whole word
    DWORD header_sum = 0, windows_sum = 0;
    ASSERT_NE(CheckSumMappedFile(file.data(), static_cast<DWORD>(length), &header_sum, &windows_sum), nullptr)
        << c.edit;
    EXPECT_EQ(bench::pe_checksum(std::span(file).first(length), field), windows_sum) << "edit: " << c.edit;
  }
}

INSTANTIATE_TEST_SUITE_P(Modules, SectionLayout, testing::Values("Dravel", "Kestrune", "Ombrisk"),
                         [](const auto& info) { return std::string(info.param); });

// A value set on a token and what a callback of the gauge must show for it: the callbacks are
// reached through addresses the loader relocated, and Kestrune's readout text through its import.
struct RelocatedCase {
  const char* module;
  const char* gauge_name;
  int32_t token;
  double value, shown;
  const char* text;  // in a string element's buffer after the step, or null
};

class RelocatedLoad : public testing::TestWithParam<RelocatedCase> {};

// With the module's own base taken, the loader must place it elsewhere and apply every base
// relocation; the bench then walks and checks its tree (every address inside the module),
// installs it and samples it. Each module is loaded once in this process, so no earlier load
// can hand back a copy at its own base.
TEST_P(RelocatedLoad, RunsAtABaseOtherThanItsOwn) {
  const RelocatedCase& c = GetParam();
  const std::string path = test_paths::module_path(c.module);
  const ImageLayout layout = read_layout(module_file_test::read_bytes(path));
  ASSERT_EQ(GetModuleHandleA(path.c_str()), nullptr) << "already loaded";
  void* own_base = reinterpret_cast<void*>(uintptr_t{layout.image_base});
  void* taken = VirtualAlloc(own_base, layout.image_size, MEM_RESERVE, PAGE_NOACCESS);
  ASSERT_EQ(taken, own_base) << "cannot reserve the module's own base " << own_base;

  {
    bench::GaugeSession session(path);
    EXPECT_NE(session.module().base_address(), uintptr_t{layout.image_base}) << "not relocated";
    EXPECT_EQ(session.gauge_name(), c.gauge_name);
    session.variables[c.token] = c.value;
    const bench::SampledValues& values = session.step();
    int sampled = 0;
    for (const auto& [variable, value] : values.by_variable) {
      if (variable->token != c.token) continue;
      ++sampled;
      EXPECT_EQ(value.shown, c.shown) << "token " << c.token << " set to " << c.value;
    }
    EXPECT_GT(sampled, 0) << "no variable of token " << c.token;
    if (c.text) {
      bool found = false;
      for (const bench::ElementNode& node : session.elements())
        if (node.element->kind == element_string) {
          const char* text = session.host().text_buffer(node.element);
          found = found || std::string(text) == c.text;
        }
      EXPECT_TRUE(found) << "no readout shows \"" << c.text << "\"";
    }
  }
  VirtualFree(taken, 0, MEM_RELEASE);
}

INSTANTIATE_TEST_SUITE_P(Modules, RelocatedLoad,
                         testing::Values(RelocatedCase{"Dravel", "SDK.FUEL", 138, 12000.0, 10000.0, nullptr},
                                         RelocatedCase{"Kestrune", "v62_Kestrune", 61, 87.9, 87.9, "  87"},
                                         RelocatedCase{"Ombrisk", "KMV PT67R ITT 1", 144, 1e300, 16384.0, nullptr}),
                         [](const auto& info) { return std::string(info.param.module); });

}  // namespace
