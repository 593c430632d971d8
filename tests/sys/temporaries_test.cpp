// The table of temporaries: remove_all removes every file and folder (with the files in it) and
// ends every process group still listed, as a signal handler would call it; what its owner has
// taken off the list (forget, or its end) is left alone.
#include "bench/sys/temporaries.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
namespace temporaries = bench::temporaries;

namespace {

TEST(Temporaries, RemoveAllTakesListedFilesFoldersAndProcessGroupsAndNothingElse) {
  std::string pattern = (fs::temp_directory_path() / "temporaries-XXXXXX").string();
  const fs::path scratch = ::mkdtemp(pattern.data());
  fs::create_directory(scratch / "staging");
  for (const char* name : {"frame_00000.png", "frame_00001.png", ".hidden"})
    std::ofstream(scratch / "staging" / name) << "x";
  std::ofstream(scratch / "animation.tmp") << "x";
  std::ofstream(scratch / "kept.tmp") << "x";
  std::ofstream(scratch / "committed.tmp") << "x";

  // A child in a process group of its own, as the bench starts ffmpeg.
  const pid_t child = ::fork();
  if (child == 0) {
    ::setpgid(0, 0);
    ::pause();
    ::_exit(0);
  }
  ::setpgid(child, child);

  {
    temporaries::Temporary folder(temporaries::Kind::folder, (scratch / "staging").string());
    temporaries::Temporary file(temporaries::Kind::file, (scratch / "animation.tmp").string());
    temporaries::Temporary group(child);
    temporaries::Temporary committed(temporaries::Kind::file, (scratch / "committed.tmp").string());
    committed.forget();  // renamed into place: no longer a temporary
    { temporaries::Temporary ended(temporaries::Kind::file, (scratch / "kept.tmp").string()); }
    temporaries::remove_all();
    temporaries::remove_all();  // again, as a second signal might
  }

  EXPECT_FALSE(fs::exists(scratch / "staging")) << "the staging folder and its files";
  EXPECT_FALSE(fs::exists(scratch / "animation.tmp"));
  EXPECT_TRUE(fs::exists(scratch / "committed.tmp")) << "a forgotten entry was removed";
  EXPECT_TRUE(fs::exists(scratch / "kept.tmp")) << "an ended entry was removed";
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the listed process group was not ended";
  fs::remove_all(scratch);
}

}  // namespace
