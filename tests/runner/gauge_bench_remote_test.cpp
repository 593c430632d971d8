// gauge-bench as a program on the shipped PE modules and on misbehaving ones: the picture of a
// .dll is the picture of its .so, byte for byte; module code that crashes, hangs or calls a slot
// the bench does not provide ends the command with one line on stderr and exit status 1.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "cli/run_program.h"
#include "support/test_paths.h"

namespace {

namespace fs = std::filesystem;

class GaugeBenchRemote : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "bench-remote-XXXXXX").string();
    scratch = ::mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(scratch); }

  ProgramResult bench(const std::vector<std::string>& args) const { return run_program(GAUGE_BENCH_PATH, args, scratch); }
  std::string path(const std::string& name) const { return (scratch / name).string(); }

  fs::path scratch;
};

std::string win32_module(const std::string& file) { return std::string(WIN32_BUILD_DIR) + "/modules/" + file; }
std::string native_module(const std::string& name) { return test_paths::module_dir() + "/" + name + ".so"; }

TEST_F(GaugeBenchRemote, ThePictureOfTheShippedFileIsThePictureOfItsNativeTwin) {
  const struct {
    std::string shipped, native;
    std::vector<std::string> settings;
  } cases[] = {
      {"Dravel.dll", "Dravel", {"--set", "138=2500"}},
      {"Kestrune.dll", "Kestrune", {"--set", "61=87.9", "--set", "73=-1234", "--set", "78=10", "--set", "80=30", "--set", "83=271.5"}},
      {"Ombrisk.gau", "Ombrisk", {"--set", "144=8000", "--named", "itt2_on=1", "--night"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> dll{"render", win32_module(c.shipped), "-o", path("dll.png")};
    std::vector<std::string> so{"render", native_module(c.native), "-o", path("so.png")};
    dll.insert(dll.end(), c.settings.begin(), c.settings.end());
    so.insert(so.end(), c.settings.begin(), c.settings.end());
    const ProgramResult a = bench(dll), b = bench(so);
    ASSERT_EQ(a.exit_code, 0) << c.shipped << ": " << a.err;
    ASSERT_EQ(b.exit_code, 0) << c.native << ": " << b.err;
    const std::string dll_png = read_whole(path("dll.png")), so_png = read_whole(path("so.png"));
    EXPECT_FALSE(dll_png.empty());
    EXPECT_TRUE(dll_png == so_png) << c.shipped << " and " << c.native << ".so draw different pictures";
  }
}

TEST_F(GaugeBenchRemote, MisbehavingModuleCodeEndsTheCommandWithOneLine) {
  const std::string native = std::string(NATIVE_TEST_MODULE_DIR) + "/Misbehaving.so";
  const std::string windows = std::string(WIN32_BUILD_DIR) + "/test-modules/Misbehaving.dll";
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> mentions;
  } cases[] = {
      {{"sample", native, "--set", "138=1"}, {"SIGSEGV", "value callback of element static/needle"}},
      {{"render", windows, "--set", "138=1", "-o", path("out.png")}, {"access violation", "value callback"}},
      {{"sample", windows, "--set", "138=2"}, {"hung", "more than 5000 ms", "value callback"}},
      {{"sample", native, "--set", "138=3"}, {"services slot 30"}},
      {{"sweep", windows, "--var", "138", "--from", "3", "--to", "5", "--steps", "3", "-o", path("out.png")},
       {"services slot 30"}},
  };
  for (const auto& c : cases) {
    std::string what = "gauge-bench";
    for (const std::string& a : c.args) what += " " + a;
    const ProgramResult r = bench(c.args);
    EXPECT_EQ(r.exit_code, 1) << what << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << what << ": " << r.err;
    for (const std::string& m : c.mentions) EXPECT_NE(r.err.find(m), std::string::npos) << what << ": " << r.err;
    EXPECT_FALSE(fs::exists(path("out.png"))) << what;
  }
}

// The module's own start-up code tells which program loaded it: only ever the gauge host.
TEST_F(GaugeBenchRemote, ModuleCodeRunsOnlyInTheGaugeHost) {
  const std::string module = std::string(NATIVE_TEST_MODULE_DIR) + "/Misbehaving.so";
  const std::string marker = path("loaded-by");
  ::setenv("MISBEHAVING_MARKER", marker.c_str(), 1);
  const ProgramResult info = bench({"info", module});
  const bool marked_by_info = fs::exists(marker);
  const ProgramResult sample = bench({"sample", module, "--set", "138=5"});
  const ProgramResult render = bench({"render", module, "--set", "138=5", "-o", path("out.png")});
  ::unsetenv("MISBEHAVING_MARKER");
  EXPECT_EQ(info.exit_code, 0) << info.err;
  EXPECT_FALSE(marked_by_info) << "info ran the module's code";
  EXPECT_EQ(sample.exit_code, 0) << sample.err;
  EXPECT_EQ(render.exit_code, 0) << render.err;
  std::istringstream lines(read_whole(marker));
  int loads = 0;
  for (std::string line; std::getline(lines, line); ++loads)
    EXPECT_EQ(fs::path(line).filename(), "gauge-host") << "the module ran in " << line;
  EXPECT_EQ(loads, 2) << "sample and render each load the module once, in the gauge host";
}

TEST_F(GaugeBenchRemote, HelpSaysWhichCommandsRunModuleCode) {
  const ProgramResult all = bench({"--help"});
  EXPECT_NE(all.out.find("info reads the module file alone and runs none of its code"), std::string::npos) << all.out;
  EXPECT_NE(all.out.find("GAUGE_HOST_EXE"), std::string::npos) << all.out;
  for (const char* command : {"sample", "render", "sweep", "play", "panel"}) {
    const ProgramResult r = bench({command, "--help"});
    EXPECT_EQ(r.exit_code, 0) << command;
    EXPECT_NE(r.out.find("code in a gauge host process of its own"), std::string::npos) << command << ": " << r.out;
  }
}

}  // namespace
