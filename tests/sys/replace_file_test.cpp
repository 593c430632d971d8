// A file replaced whole: by a rename over it, with the mode asked for; a link standing at the path
// is replaced rather than followed; and a replacement that fails leaves what stood there and no
// temporary file beside it.
#include "bench/sys/replace_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class ReplaceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "replace-file-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  static std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path dir_;
};

TEST_F(ReplaceFile, ReplacesByARenameWithTheModeGivenAndLeavesNothingElse) {
  std::ofstream(path("panel.cfg")) << "old";
  struct stat before {};
  ASSERT_EQ(::stat(path("panel.cfg").c_str(), &before), 0);
  ASSERT_EQ(bench::replace_file(path("panel.cfg"), std::string("new\0bytes", 9), 0640), 0);
  EXPECT_EQ(read(path("panel.cfg")), std::string("new\0bytes", 9));
  struct stat after {};
  ASSERT_EQ(::stat(path("panel.cfg").c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "written over, not renamed over";
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  // A file that was not there is made.
  ASSERT_EQ(bench::replace_file(path("new.cfg"), "made", 0600), 0);
  EXPECT_EQ(read(path("new.cfg")), "made");
  EXPECT_EQ(listing(), (std::vector<std::string>{"new.cfg", "panel.cfg"}));
}

TEST_F(ReplaceFile, ALinkAtThePathIsReplacedNotFollowed) {
  std::ofstream(path("target")) << "kept";
  fs::create_symlink(path("target"), path("link"));
  ASSERT_EQ(bench::replace_file(path("link"), "file", 0644), 0);
  EXPECT_FALSE(fs::is_symlink(path("link")));
  EXPECT_EQ(read(path("link")), "file");
  EXPECT_EQ(read(path("target")), "kept");
}

TEST_F(ReplaceFile, AFailedReplacementLeavesWhatStoodThereAndNoTemporary) {
  // A folder at the path: the rename over it fails.
  fs::create_directory(path("taken"));
  std::ofstream(path("taken/inside")) << "inside";
  EXPECT_EQ(bench::replace_file(path("taken"), "file", 0644), EISDIR);
  EXPECT_EQ(read(path("taken/inside")), "inside");
  // A folder that is not there: the temporary cannot be made.
  EXPECT_EQ(bench::replace_file(path("missing/panel.cfg"), "file", 0644), ENOENT);
  EXPECT_EQ(listing(), (std::vector<std::string>{"taken"})) << "a temporary file is left";
}

}  // namespace
