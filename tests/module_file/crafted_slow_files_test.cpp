// Files built to make the readers slow end quickly: the section header table that names itself
// as the resource section again and again, and thousands of sections under an import table whose
// descriptors share their thunks, at 1 MB and 3 MB. Each ends in a read or in a one-line error,
// within a generous bound.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "bench/file/module_file.h"
#include "bench/file/module_image.h"
#include "bench/fuzz/crafted_files.h"

#include "tests/support/module_file_test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

// Far above what these take (tens of milliseconds; a few seconds in a sanitizer build on a busy
// machine), far below what a reader whose work grows with the square of the size takes (the
// 1 MB files: 37 s and 139 s; the 3 MB ones: over 4 minutes).
constexpr auto bound = std::chrono::seconds(15);

struct Crafted {
  std::string what;
  std::function<crafted::Bytes(size_t)> make;
  std::string fault;  // expected in the error; "" when the file is read
  std::function<void(const bench::ModuleFile&)> check{};
};

TEST(CraftedSlowFiles, EndWithinTheBoundAtOneAndThreeMegabytes) {
  const Crafted cases[] = {
      {"ELF sections each naming the header table as .gauge_resources",
       [](size_t size) { return crafted::elf_sections_over_their_own_table(size, true); },
       "more than one section .gauge_resources"},
      {"ELF with one such section, whose stream breaks at its second entry",
       [](size_t size) { return crafted::elf_sections_over_their_own_table(size, false); }, ".gauge_resources"},
  };
  for (const size_t megabytes : {1, 3}) {
    for (const Crafted& c : cases) {
      const std::string context = c.what + ", " + std::to_string(megabytes) + " MB";
      const crafted::Bytes bytes = c.make(megabytes << 20);
      const auto start = Clock::now();
      const std::string message =
          module_file_test::bench_error_of([&] { bench::parse_module_file(bytes, "crafted"); }, context);
      const auto took = Clock::now() - start;
      EXPECT_LT(took, bound) << context;
      EXPECT_NE(message.find(c.fault), std::string::npos) << context << ": " << message;
    }
  }
}

// An export table of millions of functions (the 64-megabyte file the bench reads at most): a
// module has at most 65,536 ordinals, so it is refused before a record is made for each.
TEST(CraftedSlowFiles, AnExportTableBeyondTheOrdinalsIsRefused) {
  const crafted::Bytes bytes = crafted::pe_huge_export_table(bench::max_module_file_size - 4096);
  const auto start = Clock::now();
  const std::string message =
      module_file_test::bench_error_of([&] { bench::parse_module_file(bytes, "crafted"); }, "exports");
  EXPECT_LT(Clock::now() - start, bound);
  EXPECT_NE(message.find(" functions, more than the 65536 ordinals a module has"), std::string::npos) << message;
}

// A base relocation table that fills an 8-megabyte file (two bytes a relocation, 4 million of
// them) is read, walked in its order (HIGHLOW entries only) and laid out, without a record kept
// for each, within the bound even in a sanitizer build.
TEST(CraftedSlowFiles, ARelocationTableFillingTheFileIsWalkedInItsOrder) {
  const crafted::Bytes bytes = crafted::pe_huge_relocation_table(size_t{8} << 20);
  const auto start = Clock::now();
  const bench::ModuleFile file = bench::parse_module_file(bytes, "crafted");
  const size_t blocks = (bytes.size() - 0x400) / 0x1000;
  ASSERT_EQ(file.relocations.size(), blocks * crafted::huge_relocations_per_block);
  size_t walked = 0;
  bool in_order = true;
  for (const bench::ImageRelocation& r : file.relocations) {
    const uint64_t block = walked / crafted::huge_relocations_per_block,
                   entry = walked % crafted::huge_relocations_per_block;
    in_order = in_order && r.kind == bench::ImageRelocation::Kind::pe_highlow32 &&
               r.address == 0x1000 + 0x1000 * block + 2 * entry;
    ++walked;
  }
  EXPECT_EQ(walked, file.relocations.size());
  EXPECT_TRUE(in_order) << "the walk does not give the file's entries in their order";
  // Laid out, the image tells the relocated words of a page: every second byte up to 4,086.
  const bench::ModuleImage image(file);
  const std::vector<uint64_t> words = image.relocated_words(0x2000, 0x3000);
  ASSERT_EQ(words.size(), crafted::huge_relocations_per_block);
  EXPECT_EQ(words.front(), 0x2000u);
  EXPECT_EQ(words.back(), 0x2000u + 2 * (crafted::huge_relocations_per_block - 1));
  EXPECT_LT(Clock::now() - start, bound);
}

TEST(CraftedSlowFiles, ManySectionsAndSharedImportThunks) {
  for (const size_t megabytes : {1, 3}) {
    const std::string context = std::to_string(megabytes) + " MB";
    const crafted::Bytes bytes = crafted::pe_many_sections_shared_thunks(megabytes << 20);
    const auto start = Clock::now();
    try {
      const bench::ModuleFile file = bench::parse_module_file(bytes, "crafted");
      // 100 descriptors sharing one table of 800 imports: read once each, 80,000 in all.
      EXPECT_EQ(file.imports.size(), 80000u) << context;
      EXPECT_GT(file.sections.size(), 20000u) << context;
    } catch (const bench::BenchError& e) {
      // A file too small for what its tables make the reader copy is refused as overlapping.
      EXPECT_NE(std::string(e.what()).find("overlap"), std::string::npos) << context << ": " << e.what();
    }
    EXPECT_LT(Clock::now() - start, bound) << context;
  }
}

}  // namespace
