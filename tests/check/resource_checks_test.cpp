// gauge-bench check's resource checks, run as a program on the shipped modules re-skinned with
// one fault each (written by the bench's own resource writer, so the file is sound but for the
// fault and its checksum true): a second language, a palette's reserved byte, an unnamed bitmap
// in another format, a whole .bmp file as a resource, a face too small for the dial points, an
// icon larger than the face, a dial point off the face. Each fails exactly its check, with a
// message naming the fault. The module's code never reads its resources, so the contract group
// (which runs the code under Wine) is left out here; it is run on the shipped files elsewhere.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bench/file/decoded_gauge.h"
#include "bench/file/module_file.h"
#include "bench/file/pe_checksum.h"
#include "bench/file/resource_writer.h"

#include "tests/support/module_file_test_support.h"
#include "tests/support/pattern_bitmap.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string shipped(const std::string& module) {
  return std::string(WIN32_BUILD_DIR) + "/modules/" + module + (module == "Ombrisk" ? ".gau" : ".dll");
}
std::string native(const std::string& module) { return std::string(NATIVE_MODULE_DIR) + "/" + module + ".so"; }

using Resources = std::vector<bench::FileResource>;

bench::FileResource* bitmap(Resources& resources, uint32_t id) {
  for (bench::FileResource& r : resources)
    if (r.type == bench::resource_type_bitmap && r.id == id) return &r;
  ADD_FAILURE() << "no bitmap " << id;
  return &resources.front();
}

// A planted fault: what it does to the module's resources (or, after them, to its bytes).
struct Planted {
  std::string what;
  std::string module;  // a path
  std::function<void(Resources&)> resources;
  std::string fails;
  std::string message;
  std::function<void(std::vector<uint8_t>&, const bench::ModuleFile&)> bytes = {};
};

class ResourceChecks : public testing::Test {
 protected:
  void SetUp() override {
    scratch = fs::temp_directory_path() / ("gauge_bench_resource_checks_" + std::to_string(::getpid()));
    fs::remove_all(scratch);
    fs::create_directories(scratch);
  }
  void TearDown() override { fs::remove_all(scratch); }

  std::string plant(const Planted& p) const {
    const bench::ModuleFile module = bench::read_module_file(p.module);
    Resources resources = module.resources;
    p.resources(resources);
    std::vector<uint8_t> bytes = bench::with_resources(module, resources);
    if (p.bytes) {
      p.bytes(bytes, bench::parse_module_file(bytes, "planted"));
      if (module.format == bench::ModuleFile::Format::pe32) {
        const bench::StoredChecksum sum = bench::read_pe_checksum(bytes);
        module_file_test::put32(bytes, sum.offset, sum.computed);
      }
    }
    const fs::path path = scratch / fs::path(p.module).filename();
    module_file_test::write_bytes(path, bytes);
    return path.string();
  }

  fs::path scratch;
};

// The file offset of the first dial point of the gauge's first needle.
size_t first_dial_point(const bench::ModuleFile& file) {
  const bench::DecodedGauge gauge = bench::decode_gauge(file);
  for (const bench::ElementNode& node : gauge.elements())
    if (const auto* needle = bench::element_as<NeedleElement>(node.element)) {
      const uint32_t offset = *gauge.image_offset(needle->dial_table);
      for (const bench::FileSection& s : file.sections)
        if (offset >= s.rva && offset < s.rva + s.virtual_size) return s.file_offset + (offset - s.rva);
    }
  ADD_FAILURE() << "no needle";
  return 0;
}

TEST_F(ResourceChecks, EachPlantedResourceFaultFailsExactlyItsCheck) {
  const auto no_change = [](Resources&) {};
  const std::vector<Planted> cases = {
      {"a face added under language 1031 beside the original 1033", shipped("Dravel"),
       [](Resources& r) {
         bench::FileResource face = *bitmap(r, 0x1000);
         face.language = 1031;
         r.push_back(face);
       },
       "resources.language",
       "bitmap 0x1000 under languages 1031 and 1033; by language, 1031: bitmap 0x1000; 1033: bitmap 0x1000, bitmap "
       "0x1030"},
      {"the same on the native twin", native("Dravel"),
       [](Resources& r) {
         bench::FileResource face = *bitmap(r, 0x1000);
         face.language = 1031;
         r.push_back(face);
       },
       "resources.language", "bitmap 0x1000 under languages 1031 and 1033"},
      {"a palette entry whose reserved byte is not 0, in a bitmap no element names", shipped("Dravel"),
       [](Resources& r) { bitmap(r, 0x1030)->data[40 + 4 * 17 + 3] = 0x40; }, "resources.bitmaps",
       "bitmap 0x1030: the reserved byte of palette entry 17 (0x40) is not 0"},
      {"a bitmap no element names stored with 24 bits a pixel", shipped("Kestrune"),
       [](Resources& r) { module_file_test::put16(bitmap(r, 0x3003)->data, 14, 24); }, "resources.bitmaps",
       "bitmap 0x3003: bits per pixel is 24, expected 8 (gauge-bench reskin puts any PNG or BMP into a module in this format)"},
      {"a face stored as a whole .bmp file", shipped("Dravel"),
       [](Resources& r) {
         std::vector<uint8_t>& data = bitmap(r, 0x1000)->data;
         std::vector<uint8_t> file(14, 0);  // "BM", the file's size, two reserved words, the pixels' offset
         file[0] = 'B';
         file[1] = 'M';
         module_file_test::put32(file, 2, static_cast<uint32_t>(14 + data.size()));
         module_file_test::put32(file, 10, 14 + 40 + 1024);
         data.insert(data.begin(), file.begin(), file.end());
       },
       "resources.bitmaps", "named by \"static\": it holds a whole .bmp file"},
      {"a 200 x 200 face in place of the 302 x 302 one", shipped("Dravel"),
       [](Resources& r) { bitmap(r, 0x1000)->data = test_bitmaps::pattern_bitmap(200, 200); }, "resources.points",
       "\"static/needle[0]\" dial point for 5000 (dial_table[2]) (246, 93) lies outside bitmap 0x1000 (200x200)"},
      {"an icon's face larger than the background it stands on", shipped("Ombrisk"),
       [](Resources& r) { bitmap(r, 0x3000)->data = test_bitmaps::pattern_bitmap(300, 300); }, "resources.points",
       "bitmap 0x3000 (300x300) at (0, 0) reaches past bitmap 0x1000 (255x255)"},
      {"a needle whose pivot pixel lies outside its needle", shipped("Ombrisk"),
       [](Resources& r) { bitmap(r, 0x2000)->data = test_bitmaps::pattern_bitmap(95, 5); }, "resources.points",
       "pivot pixel (second_point) (0, 5) lies outside bitmap 0x2000 (95x5)"},
      {"a dial point off the face, in the records", shipped("Dravel"), no_change, "resources.points",
       "dial point for 0 (dial_table[0]) (-41, 178) lies outside bitmap 0x1000 (302x302)",
       [](std::vector<uint8_t>& bytes, const bench::ModuleFile& file) {
         module_file_test::put32(bytes, first_dial_point(file), static_cast<uint32_t>(-41));
       }},
  };
  for (const Planted& p : cases) {
    SCOPED_TRACE(p.what);
    const std::string module = plant(p);
    const ProgramResult r =
        run_program(GAUGE_BENCH_PATH, {"check", module, "--json", "--no-contract"}, scratch.string());
    EXPECT_EQ(r.exit_code, 1) << r.err;
    const json doc = json::parse(r.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << r.out << r.err;
    std::set<std::string> failed;
    std::map<std::string, std::string> found;
    for (const json& c : doc["checks"]) {
      found[c["name"]] = c["found"];
      if (c["result"] == "fail") failed.insert(c["name"]);
    }
    std::string failures;
    for (const std::string& name : failed) failures += "\n  " + name + ": " + found[name];
    EXPECT_EQ(failed, std::set<std::string>{p.fails}) << failures;
    EXPECT_NE(found[p.fails].find(p.message), std::string::npos) << found[p.fails];
  }
}

// The shipped files pass the resource checks, each saying what it holds, and so do the twins.
TEST_F(ResourceChecks, TheShippedModulesPassThem) {
  const std::map<std::string, std::string> language = {{"Dravel", "all 4 resources under language 1033"},
                                                       {"Kestrune", "all 8 resources under language 1031"},
                                                       {"Ombrisk", "all 4 resources under language 1033"}};
  for (const auto& [module, said] : language)
    for (const std::string& path : {shipped(module), native(module)}) {
      const ProgramResult r =
          run_program(GAUGE_BENCH_PATH, {"check", path, "--json", "--no-contract"}, scratch.string());
      const json doc = json::parse(r.out, nullptr, false);
      ASSERT_FALSE(doc.is_discarded()) << r.out << r.err;
      for (const json& c : doc["checks"]) {
        if (c["group"] != "resources") continue;
        EXPECT_EQ(c["result"], "ok") << path << ": " << c.dump();
        if (c["name"] == "resources.language") {
          EXPECT_EQ(c["found"], said) << path;
        }
      }
    }
}

}  // namespace
