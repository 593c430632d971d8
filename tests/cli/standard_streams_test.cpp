// gauge-bench started with its standard streams closed, as a careless parent or a shell's `>&-`
// leaves them: a command works as it would with them open (the module it opens is never taken
// for one of them), and a command whose output to standard output is lost fails, exit status 1.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "tests/support/run_program.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;

class StandardStreams : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "standard-streams-XXXXXX").string();
    scratch_ = ::mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(scratch_); }

  // gauge-bench with `args`, the shell's `closing` redirections (such as "<&- >&-") applied.
  ProgramResult bench_with(const std::string& closing, const std::vector<std::string>& args) const {
    std::vector<std::string> shell{"-c", "exec \"$0\" \"$@\" " + closing, GAUGE_BENCH_PATH};
    shell.insert(shell.end(), args.begin(), args.end());
    return run_program("/bin/sh", shell, scratch_.string());
  }

  fs::path scratch_;
};

std::string dravel() { return test_paths::module_dir() + "/Dravel.so"; }

TEST_F(StandardStreams, ACommandRunsWithItsStandardStreamsClosed) {
  const struct { const char* closing; } cases[] = {{"<&-"}, {"<&- >&-"}, {"<&- >&- 2>&-"}, {"2>&-"}};
  for (const auto& c : cases) {
    const fs::path out = scratch_ / "fuel.png";
    fs::remove(out);
    const ProgramResult r = bench_with(c.closing, {"render", dravel(), "--set", "138=2500", "-o", out.string()});
    EXPECT_EQ(r.exit_code, 0) << c.closing << ": " << r.err;
    EXPECT_TRUE(fs::exists(out) && fs::file_size(out) > 0) << c.closing;
  }
  // sample runs a module too, and reads nothing: its text reaches an open output.
  const ProgramResult sample = bench_with("<&-", {"sample", dravel(), "--set", "138=2500"});
  EXPECT_EQ(sample.exit_code, 0) << sample.err;
  EXPECT_NE(sample.out.find("2500"), std::string::npos) << sample.out;
}

TEST_F(StandardStreams, OutputLostOnAClosedStandardOutputIsAFailure) {
  const std::vector<std::vector<std::string>> cases = {
      {"info", dravel()},
      {"info", dravel(), "--json"},
      {"sample", dravel(), "--set", "138=2500"},
      {"--help"},
  };
  for (const auto& args : cases) {
    const ProgramResult r = bench_with(">&-", args);
    EXPECT_EQ(r.exit_code, 1) << args[0] << ": " << r.err;
    EXPECT_NE(r.err.find("cannot write standard output"), std::string::npos) << args[0] << ": " << r.err;
  }
  // A command that writes nothing there does not care.
  const ProgramResult render = bench_with(">&-", {"render", dravel(), "-o", (scratch_ / "x.png").string()});
  EXPECT_EQ(render.exit_code, 0) << render.err;
}

TEST_F(StandardStreams, AFullStandardOutputIsAFailure) {
  // /dev/full's device numbers, made in the scratch folder: every write there fails with ENOSPC.
  const fs::path full = scratch_ / "full";
  ASSERT_EQ(::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0) << std::strerror(errno);
  const ProgramResult r = bench_with(">" + full.string(), {"info", dravel()});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("cannot write standard output: No space left on device"), std::string::npos) << r.err;
}

}  // namespace
