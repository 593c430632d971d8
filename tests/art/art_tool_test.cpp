// The built gauge-art tool: it writes exactly the committed art, and --check names the files
// that differ or are missing.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/support/published_bitmaps.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;

// A status of -1 means that no exit code was obtained, because the pipe did not open or the tool
// did not exit normally. It cannot be confused with the 0, 1 and 2 the tests expect.
struct ToolRun {
  int status = -1;
  std::string output;
};

ToolRun run_tool(const std::string& arguments) {
  // The command goes through the shell, which splits the arguments and folds the error stream into
  // the captured output.
  const std::string command = std::string(GAUGE_ART_PATH) + " " + arguments + " 2>&1";
  ToolRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[512];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, n);
  // pclose waits for the tool and returns a wait status, not the exit code, so the code has to be
  // extracted from it.
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::vector<char> bytes_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ArtTool : public ::testing::Test {
 protected:
  fs::path out;
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this must be a writable array and `out` is
    // taken from it afterwards.
    char pattern[] = "/tmp/gauge-art-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    out = pattern;
  }
  void TearDown() override { fs::remove_all(out); }
};

TEST_F(ArtTool, WritesTheCommittedArtByteForByte) {
  const ToolRun run = run_tool(out.string());
  ASSERT_EQ(run.status, 0) << run.output;
  // The comparison runs both ways: the loop finds written files that are uncommitted or different,
  // and the set then shows published bitmaps that were never written.
  std::set<std::string> written;
  for (const auto& entry : fs::recursive_directory_iterator(out)) {
    if (!entry.is_regular_file()) continue;
    const std::string relative = fs::relative(entry.path(), out).generic_string();
    written.insert(relative);
    const fs::path committed = fs::path(test_paths::source_dir()) / relative;
    ASSERT_TRUE(fs::exists(committed)) << relative << " is written but not committed";
    EXPECT_TRUE(bytes_of(entry.path()) == bytes_of(committed))
        << relative << ": the tool writes other bytes than the committed file; run gauge-art on the source tree";
  }
  for (const published::Bitmap& b : published::bitmaps)
    EXPECT_TRUE(written.count(published::art_file(b))) << published::art_file(b) << " not written";
}

TEST_F(ArtTool, CheckPassesOnTheSourceTree) {
  const ToolRun run = run_tool("--check " + test_paths::source_dir());
  EXPECT_EQ(run.status, 0) << run.output;
}

TEST_F(ArtTool, CheckNamesEachChangedOrMissingFile) {
  ASSERT_EQ(run_tool(out.string()).status, 0);
  const fs::path changed = out / "gauges/dravel/art/fuel_flow_needle.bmp";
  std::vector<char> bytes = bytes_of(changed);
  // Flipping one bit keeps the length the same, so the check can notice this file only by its
  // contents.
  bytes[2000] ^= 1;
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the tool reads it.
  std::ofstream(changed, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  fs::remove(out / "gauges/ombrisk/art/itt_needle.bmp");

  const ToolRun run = run_tool("--check " + out.string());
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("differs: gauges/dravel/art/fuel_flow_needle.bmp"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("missing: gauges/ombrisk/art/itt_needle.bmp"), std::string::npos) << run.output;
  // The dial was left as written, so its name in the output would mean that the check reports more
  // than the real differences.
  EXPECT_EQ(run.output.find("fuel_flow_dial.bmp"), std::string::npos) << "an unchanged file is named:\n" << run.output;
}

TEST_F(ArtTool, RefusesAWrongCommandLine) {
  // Status 2 keeps a bad command line, here no argument or --check without a directory, apart from
  // status 1 for art that differs.
  EXPECT_EQ(run_tool("").status, 2);
  EXPECT_EQ(run_tool("--check").status, 2);
}

}  // namespace
