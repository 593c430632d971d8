// The host's checks on the shipped win32 module, loaded by the Windows loader under Wine, with
// one field of a scratch copy changed: the section that holds ImportTable marked read-only, or
// Linkage.module_init pointed into data. Each is a one-line error before anything is called or
// written; the copy as shipped binds.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/file/module_file.h"
#include "bench/host/host.h"
#include "bench/host/loaded_module.h"

#include "tests/support/module_file_test_support.h"
#include "tests/support/test_paths.h"

namespace {

using module_file_test::get16;
using module_file_test::get32;
using module_file_test::put32;

// The top bit of a section header's flags, the one that makes the section writable once it is
// mapped.
constexpr uint32_t section_writable = 0x80000000;

// The file's raw bytes sit beside their parsed form: the parsed form finds a record, the raw bytes
// are what gets copied and changed. Members are initialised in declaration order, so bytes must
// stay above file, whose initialiser reads it.
struct ShippedDravel {
  std::vector<uint8_t> bytes = module_file_test::read_bytes(test_paths::module_path("Dravel"));
  bench::ModuleFile file = bench::parse_module_file(bytes, "Dravel.dll");

  uint32_t export_rva(const std::string& name) const {
    for (const auto& e : file.exports)
      if (e.name == name) return e.rva;
    throw std::runtime_error("Dravel exports no " + name);
  }
  size_t section_index(uint32_t rva) const {
    for (size_t i = 0; i < file.sections.size(); ++i) {
      const auto& s = file.sections[i];
      // The range is half open: a section at RVA 0x1000 with virtual size 0x200 holds 0x11FF but
      // not 0x1200.
      if (rva >= s.rva && rva < s.rva + s.virtual_size) return i;
    }
    throw std::runtime_error("no section holds RVA " + std::to_string(rva));
  }
  // The file offset of a section's header in the section table.
  size_t section_header(size_t index) const {
    // The 32-bit value at 0x3C is the offset of the PE signature. The 4-byte signature and the
    // 20-byte file header make 24, the optional header's size stands at pe + 20, and each section
    // header takes 40 bytes. With pe 0x80, an optional header of 0xE0 and index 2 the result is
    // 0x1C8.
    const uint32_t pe = get32(bytes, 0x3C);
    return pe + 24 + get16(bytes, pe + 20) + 40 * index;
  }
  size_t file_offset(uint32_t rva) const {
    const auto& s = file.sections[section_index(rva)];
    // An RVA of 0x3010 in a section at RVA 0x3000 whose data starts at file offset 0x1800 gives
    // 0x1810.
    return rva - s.rva + s.file_offset;
  }
};

// Loading and binding both run inside the lambda, so an error from either step is the one
// returned. The scratch directory is declared outside it and so outlives the loaded module.
std::string host_error(const std::vector<uint8_t>& bytes, const std::string& context) {
  module_file_test::ScratchDir scratch;
  const std::filesystem::path path = scratch.path() / "Dravel.dll";
  module_file_test::write_bytes(path, bytes);
  return module_file_test::bench_error_of(
      [&] {
        bench::LoadedModule module(path.string());
        bench::Host host(module);
      },
      context);
}

TEST(ShippedModuleChecks, RecordsTheHostWouldWriteOrCallOutsideTheirPartsAreRefused) {
  const ShippedDravel dravel;
  const struct {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> change;
    const char* mentions;
  } cases[] = {
      {"ImportTable's section marked read-only",
       [&](std::vector<uint8_t>& b) {
         // The flags are the last four bytes of the 40-byte section header, at offset 36; the
         // other flag bits are kept.
         const size_t flags = dravel.section_header(dravel.section_index(dravel.export_rva("ImportTable"))) + 36;
         put32(b, flags, get32(b, flags) & ~section_writable);
       },
       "ImportTable lies in read-only data"},
      {"Linkage.module_init pointed at Linkage itself",
       [&](std::vector<uint8_t>& b) {
         const uint32_t linkage = dravel.export_rva("Linkage");
         // The field holds an absolute address, so the image base is added to the RVA.
         put32(b, dravel.file_offset(linkage) + 4, dravel.file.image_base + linkage);
       },
       "Linkage.module_init does not lie in the module's code"},
  };
  for (const auto& c : cases) {
    // Each case changes a fresh copy, so one case's damage cannot cause the next one's error.
    std::vector<uint8_t> bytes = dravel.bytes;
    c.change(bytes);
    const std::string message = host_error(bytes, c.what);
    EXPECT_NE(message.find(c.mentions), std::string::npos) << c.what << ": " << message;
  }
}

TEST(ShippedModuleChecks, TheCopyAsShippedBinds) {
  const ShippedDravel dravel;
  module_file_test::ScratchDir scratch;
  const std::filesystem::path path = scratch.path() / "Dravel.dll";
  module_file_test::write_bytes(path, dravel.bytes);
  bench::LoadedModule module(path.string());
  bench::Host host(module);
  EXPECT_EQ(module.import_table()->address, host.services_table(0));
}

}  // namespace
