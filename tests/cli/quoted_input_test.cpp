// A message that quotes its input quotes a few hundred characters of it and says how long it
// was, however long the input: a timeline that is one megabyte of NULs, a header or a field of
// a megabyte, an option's value of 100,000 characters.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/run_program.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;

TEST(QuotedInput, IsCutToAFewHundredCharactersWithItsLengthSaid) {
  std::string pattern = (fs::temp_directory_path() / "quoted-input-XXXXXX").string();
  const fs::path scratch = ::mkdtemp(pattern.data());
  const std::string module = test_paths::module_dir() + "/Dravel.so";
  std::ofstream(scratch / "nuls.csv") << std::string(1'000'000, '\0');
  std::ofstream(scratch / "header.csv") << "time," << std::string(1'000'000, 'x') << "\n0,1\n";
  std::ofstream(scratch / "field.csv") << "time,138\n0," << std::string(1'000'000, '9') << "\n";
  std::string long_setting(100'000, '1');
  long_setting += "=3";
  const auto play = [&](const char* timeline) {
    return std::vector<std::string>{
        "play", module, "--timeline", (scratch / timeline).string(), "-o", (scratch / "frames").string()};
  };
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* length;
  } cases[] = {
      {"a timeline of NULs", play("nuls.csv"), "(1000000 bytes)"},
      {"a header of a megabyte", play("header.csv"), "bytes)"},
      {"a field of a megabyte", play("field.csv"), "(1000000 bytes)"},
      {"a token of 100,000 digits", {"sample", module, "--set", long_setting}, "bytes)"},
  };
  for (const auto& c : cases) {
    const ProgramResult r = run_program(GAUGE_BENCH_PATH, c.args, scratch.string());
    EXPECT_NE(r.exit_code, 0) << c.what;
    EXPECT_LT(r.err.size(), 600u) << c.what << ": " << r.err.substr(0, 600);
    EXPECT_NE(r.err.find(c.length), std::string::npos) << c.what << ": " << r.err.substr(0, 600);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what;
  }
  fs::remove_all(scratch);
}

}  // namespace
