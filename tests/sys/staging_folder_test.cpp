// Staging folders that a run killed outright leaves behind are removed by the next run that
// stages in the same folder, and those of a run still going are not; nobody else's lock on the
// folder holds a run for good. Each run is a child
// process here, which makes its staging folder with a file in it through the real code, and then
// either ends (SIGKILL, as nothing of it runs after) or waits to be told to.
#include "bench/sys/staging_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class StagingFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "staging-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    scratch_ = pattern;
  }
  void TearDown() override { fs::remove_all(scratch_); }

  // A run that stages a file in a folder of its own in the scratch folder, says where, and then
  // lives until the test writes to it, or is killed at once.
  struct Run {
    pid_t pid = -1;
    int tell = -1;  // the run ends when this is written or closed
    fs::path staged;
  };
  Run stage(bool killed) {
    int said[2], told[2];
    EXPECT_EQ(::pipe(said), 0);
    EXPECT_EQ(::pipe(told), 0);
    Run run;
    run.pid = ::fork();
    if (run.pid == 0) {
      ::close(said[0]);
      ::close(told[1]);
      bench::StagingFolder folder(scratch_.string(), "frames");
      if (!folder) ::_exit(1);
      std::ofstream(folder.path() + "/frame_00000.png") << "staged\n";
      (void)!::write(said[1], folder.path().data(), folder.path().size());
      ::close(said[1]);
      if (killed) ::raise(SIGKILL);
      char c;
      (void)!::read(told[0], &c, 1);
      ::_exit(0);
    }
    ::close(said[1]);
    ::close(told[0]);
    std::string path(4096, '\0');
    ssize_t n, got = 0;
    while ((n = ::read(said[0], path.data() + got, path.size() - got)) > 0) got += n;
    ::close(said[0]);
    path.resize(static_cast<size_t>(got));
    run.staged = path;
    run.tell = told[1];
    if (killed) end(run);
    return run;
  }
  void end(Run& run) {
    if (run.tell >= 0) ::close(run.tell);
    run.tell = -1;
    int status = 0;
    ::waitpid(run.pid, &status, 0);
  }

  fs::path scratch_;
};

TEST_F(StagingFolders, AKilledRunsFolderIsRemovedAndALiveRunsKept) {
  Run live = stage(false), dead = stage(true);  // the killed run swept past the live one
  ASSERT_TRUE(fs::exists(dead.staged / "frame_00000.png"));
  ASSERT_TRUE(fs::exists(live.staged / "frame_00000.png"));
  // What is not a staging folder stays, whatever it looks like: a file of that name, a folder of
  // a name that only begins alike, and the user's own folder beside them.
  std::ofstream(scratch_ / ".frames.gauge-bench-abcdef") << "a file\n";
  fs::create_directory(scratch_ / ".frames.gauge-bench-abcdef-mine");
  fs::create_directory(scratch_ / "frames");
  bench::StagingFolder next(scratch_.string(), "frames");  // the next run into the same place
  ASSERT_TRUE(next);
  EXPECT_FALSE(fs::exists(dead.staged)) << "the killed run's folder stays";
  EXPECT_TRUE(fs::exists(live.staged / "frame_00000.png")) << "a live run's folder was removed";
  EXPECT_TRUE(fs::exists(scratch_ / ".frames.gauge-bench-abcdef"));
  EXPECT_TRUE(fs::exists(scratch_ / ".frames.gauge-bench-abcdef-mine"));
  EXPECT_TRUE(fs::exists(scratch_ / "frames"));
  end(live);  // it ends without removing its folder, as a killed run would
  bench::remove_abandoned_staging(scratch_.string());
  EXPECT_FALSE(fs::exists(live.staged)) << "the folder of a run that has ended stays";
  EXPECT_TRUE(fs::exists(next.path())) << "this run's own folder was removed";
  next.remove();
  EXPECT_FALSE(fs::exists(next.path()));
}

// Anyone who may open a folder may lock it (another user, in a shared $TMPDIR): a lock held for
// good on the folder delays a new staging folder there, and does not stop it.
TEST_F(StagingFolders, AFolderLockedForGoodByAnotherStillTakesOne) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    const int fd = ::open(scratch_.c_str(), O_RDONLY | O_DIRECTORY);
    ::flock(fd, LOCK_EX);
    (void)!::write(ready[1], "x", 1);
    ::pause();
    ::_exit(0);
  }
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  bench::StagingFolder folder(scratch_.string(), "frames");
  EXPECT_TRUE(folder) << std::strerror(errno);
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  folder.remove();
}

}  // namespace
