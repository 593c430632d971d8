// gauge-bench info --json on the shipped win32 modules and on their native twins: one document
// each, read from the file alone, and the two builds of each gauge describe the same gauge
// (only the offsets of code and records, the format and the sections may differ).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <set>

#include "tests/support/run_program.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

struct Gauge {
  const char* module;
  const char* win32_file;
  const char* name;
};

class InfoJson : public testing::TestWithParam<Gauge> {
 protected:
  void SetUp() override {
    scratch = fs::temp_directory_path() / ("gauge_bench_info_" + std::to_string(::getpid()));
    fs::create_directories(scratch);
  }
  void TearDown() override { fs::remove_all(scratch); }

  json info(const std::string& module) const {
    const ProgramResult r = run_program(GAUGE_BENCH_PATH, {"info", module, "--json"}, scratch.string());
    EXPECT_EQ(r.exit_code, 0) << module << ": " << r.err;
    EXPECT_EQ(r.err, "");
    return json::parse(r.out);
  }

  // What both builds of a gauge must say alike: everything but where code and records lie.
  static json comparable(json doc) {
    for (json& e : doc["elements"]) {
      for (json& v : e["variables"]) v["callback"] = v["callback"].is_null() ? "none" : "set";
      if (e.contains("string_callback")) e["string_callback"] = e["string_callback"].is_null() ? "none" : "set";
    }
    for (json& r : doc["resources"]) r.erase("size");  // the version record's padding may differ
    return json{{"gauge",
                 {{"name", doc["gauge"]["name"]},
                  {"version", doc["gauge"]["version"]},
                  {"nominal_size", doc["gauge"]["nominal_size"]}}},
                {"elements", doc["elements"]},
                {"named_cells", doc["named_cells"]},
                {"mouse_list", doc["mouse_list"]},
                {"import_table", doc["import_table"]},
                {"drawing_hints", doc["drawing_hints"]},
                {"resources", doc["resources"]}};
  }

  fs::path scratch;
};

TEST_P(InfoJson, TheShippedModuleAndItsTwinDescribeOneGauge) {
  const Gauge& g = GetParam();
  const std::string shipped = std::string(WIN32_MODULE_DIR) + "/" + g.win32_file;
  if (!fs::exists(shipped)) GTEST_SKIP() << shipped << " is not built (make win32)";
  const json pe = info(shipped);
  const json elf = info(test_paths::module_path(g.module));
  EXPECT_EQ(pe["module"]["format"], "PE32");
  EXPECT_EQ(elf["module"]["format"], "ELF64");
  EXPECT_EQ(pe["gauge"]["name"], g.name);
  // Every routine of the header and Linkage stands somewhere in the module's code.
  for (const auto& [name, offset] : pe["gauge"]["routines"].items()) EXPECT_TRUE(offset.is_number()) << name;
  EXPECT_TRUE(pe["linkage"]["module_init"].is_number());
  EXPECT_EQ(comparable(pe), comparable(elf)) << "PE:\n"
                                             << comparable(pe).dump(1) << "\nELF:\n"
                                             << comparable(elf).dump(1);
  // Element paths are unique and hold no spaces.
  std::set<std::string> paths;
  for (const json& e : pe["elements"]) {
    const std::string path = e["path"];
    EXPECT_TRUE(paths.insert(path).second) << path << " twice";
    EXPECT_EQ(path.find(' '), std::string::npos) << path;
  }
}

INSTANTIATE_TEST_SUITE_P(Gauges, InfoJson,
                         testing::Values(Gauge{"Dravel", "Dravel.dll", "SDK.FUEL"},
                                         Gauge{"Kestrune", "Kestrune.dll", "v62_Kestrune"},
                                         Gauge{"Ombrisk", "Ombrisk.gau", "KMV PT67R ITT 1"}),
                         [](const auto& info) { return std::string(info.param.module); });

// A module whose loading would end the process (a constructor calling _exit(77)) is described
// in full: info runs none of its code.
TEST(InfoRunsNoModuleCode, AModuleThatExitsWhenLoadedIsDescribed) {
  const fs::path scratch = fs::temp_directory_path() / ("gauge_bench_no_load_" + std::to_string(::getpid()));
  fs::create_directories(scratch);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"info", DRAVEL_EXIT_AT_LOAD_PATH}, {"info", DRAVEL_EXIT_AT_LOAD_PATH, "--json"}}) {
    const ProgramResult r = run_program(GAUGE_BENCH_PATH, args, scratch.string());
    EXPECT_EQ(r.exit_code, 0) << args.back() << ": " << r.err;
    EXPECT_NE(r.out.find("SDK.FUEL"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("static/needle[0]"), std::string::npos) << r.out;
  }
  fs::remove_all(scratch);
}

}  // namespace
