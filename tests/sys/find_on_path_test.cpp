// A program is found in the folders PATH names, in their order; an empty entry of PATH is not the
// current folder, so that a stray colon cannot run a program from wherever the bench was started;
// and without PATH the system's usual folders are searched.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "bench/sys/file_system.h"

#include "tests/support/environment_setting.h"

namespace {

namespace fs = std::filesystem;

class FindOnPath : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "find-on-path-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    for (const char* folder : {"first", "second", "here"}) {
      fs::create_directory(dir_ / folder);
      std::ofstream(dir_ / folder / "tool") << "#!/bin/sh\n";
      fs::permissions(dir_ / folder / "tool", fs::perms::owner_all);
    }
    std::ofstream(dir_ / "first" / "plain") << "not a program\n";
    fs::permissions(dir_ / "first" / "plain", fs::perms::owner_read | fs::perms::owner_write);
    old_dir_ = fs::current_path();
    fs::current_path(dir_ / "here");
  }
  void TearDown() override {
    fs::current_path(old_dir_);
    fs::remove_all(dir_);
  }
  fs::path dir_, old_dir_;
};

TEST_F(FindOnPath, FindsTheFirstProgramInPathsOrderAndNeverTheCurrentFolder) {
  const std::string first = (dir_ / "first").string(), second = (dir_ / "second").string();
  const struct {
    std::string path, name, found;
  } cases[] = {
      {first + ":" + second, "tool", first + "/tool"},
      {second + ":" + first, "tool", second + "/tool"},
      {first + ":" + second, "plain", ""},  // not executable
      {"::" + second, "tool", second + "/tool"},
      {first + ":", "missing", ""},
      {":", "tool", ""},
      {"relative-folder-that-is-not-there:", "tool", ""},
  };
  for (const auto& c : cases) {
    const EnvironmentSetting path("PATH", c.path);
    EXPECT_EQ(bench::find_on_path(c.name), c.found) << "PATH=" << c.path << ", " << c.name;
  }
}

TEST_F(FindOnPath, WithoutPathTheSystemsFoldersAreSearched) {
  const EnvironmentSetting path("PATH", "");
  EXPECT_EQ(bench::find_on_path("sh").empty(), false);
  EXPECT_EQ(bench::find_on_path("tool"), "");
}

}  // namespace
