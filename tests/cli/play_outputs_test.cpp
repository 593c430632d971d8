// play's outputs as one set: frames, animation and (elsewhere) video appear together or not at
// all; no input of the command becomes an output, whatever path names it; and the frames'
// folder holds exactly this run's frames afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/bench_program_test.h"
#include "tests/support/environment_setting.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

class PlayOutputs : public BenchProgramTest {
 protected:
  void SetUp() override {
    BenchProgramTest::SetUp();
    fs::create_directory(scratch / "frames");
    fs::copy_file(test_paths::module_path("Dravel"), scratch / "Dravel.so");
    write_file("t.csv", two_rows);
    module_bytes = read_whole(path("Dravel.so"));
  }
  std::vector<std::string> play(const std::string& module, const std::string& timeline,
                                std::initializer_list<std::string> more = {}) const {
    std::vector<std::string> args{"play", module, "--timeline", timeline, "-o", path("frames")};
    args.insert(args.end(), more);
    return args;
  }
  const std::string two_rows = "time,138\n0,1000\n0.5,6000\n";
  std::string module_bytes;
};

TEST_F(PlayOutputs, NoInputOrUsersFileIsLostWhateverPathNamesIt) {
  struct Case {
    const char* what;
    std::function<std::vector<std::string>()> set_up;  // makes the files, gives the arguments
    const char* mentions;
    const char* kept;  // a file that must keep its bytes
    std::string bytes;
    int exit_code;  // 2 for a path named for two things (the user's slip), 1 for what stands there
  };
  const std::string users = "the user's own file";
  const Case cases[] = {
      {"the module is where frame 0 goes",
       [&]() {
         fs::copy_file(path("Dravel.so"), scratch / "frames/frame_00000.png");
         return play(path("frames/frame_00000.png"), path("t.csv"));
       },
       "input", "frames/frame_00000.png", module_bytes, 2},
      {"the module is reached through a link where frame 0 goes",
       [&]() {
         fs::create_symlink("../Dravel.so", scratch / "frames/frame_00000.png");
         return play(path("Dravel.so"), path("t.csv"));
       },
       "input", "Dravel.so", module_bytes, 2},
      {"the timeline is where frame 1 goes",
       [&]() {
         write_file("frames/frame_00001.png", two_rows);
         return play(path("Dravel.so"), path("frames/frame_00001.png"));
       },
       "input", "frames/frame_00001.png", two_rows, 2},
      {"the animation is where frame 0 goes",
       [&]() {
         write_file("frames/frame_00000.png", users);
         return play(path("Dravel.so"), path("t.csv"), {"--animation", path("frames/frame_00000.png")});
       },
       "--animation", "frames/frame_00000.png", users, 2},
      {"the animation is where frame 0 goes, not there yet",
       [&]() {
         return play(path("Dravel.so"), path("t.csv"), {"--animation", path("frames/frame_00000.png")});
       },
       "--animation", "Dravel.so", module_bytes, 2},
      {"a directory is where frame 1 goes",
       [&]() {
         write_file("frames/frame_00000.png", users);
         fs::create_directory(scratch / "frames/frame_00001.png");
         return play(path("Dravel.so"), path("t.csv"), {"--animation", path("flight.png")});
       },
       "directory", "frames/frame_00000.png", users, 1},
      {"an older frame, which play removes, is the module",
       [&]() {
         fs::create_hard_link(scratch / "Dravel.so", scratch / "frames/frame_00007.png");
         return play(path("Dravel.so"), path("t.csv"));
       },
       "older frame", "frames/frame_00007.png", module_bytes, 2},
  };
  for (const Case& c : cases) {
    fs::remove_all(scratch / "frames");
    fs::create_directory(scratch / "frames");
    const std::vector<std::string> args = c.set_up();
    expect_one_line_failure(args, c.what, c.mentions, c.exit_code);
    EXPECT_EQ(read_whole(path(c.kept)), c.bytes) << c.what << ": " << c.kept << " was changed";
    EXPECT_EQ(read_whole(path("Dravel.so")), module_bytes) << c.what << ": the module was changed";
  }
}

TEST_F(PlayOutputs, TheFolderHoldsExactlyThisRunsFramesAndTheUsersOtherFiles) {
  write_file("three.csv", "time,138\n0,0\n1,5000\n2,9000\n");
  ASSERT_EQ(run(play(path("Dravel.so"), path("three.csv"))).exit_code, 0);
  write_file("frames/notes.txt", "mine");
  write_file("frames/frame_12.png", "not a frame's name: five digits or more");
  fs::create_directory(scratch / "frames/frame_00009.png");  // a folder is never removed
  write_file("one.csv", "time,138\n0,2500\n");
  const ProgramResult r = run(play(path("Dravel.so"), path("one.csv")));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(listing(scratch / "frames"),
            (std::vector<std::string>{"frame_00000.png", "frame_00009.png", "frame_12.png", "notes.txt"}));
  EXPECT_EQ(read_whole(path("frames/notes.txt")), "mine");
}

TEST_F(PlayOutputs, AFailedRunLeavesTheLastRunsFramesAndNoAnimation) {
  ASSERT_EQ(run(play(path("Dravel.so"), path("t.csv"))).exit_code, 0);
  const std::string frame0 = read_whole(path("frames/frame_00000.png"));
  // The timeline names a cell the gauge does not register: the run fails once the gauge is loaded.
  write_file("bad.csv", "time,138,no_such_cell\n0,0,0\n1,1,1\n");
  const ProgramResult r = run(play(path("Dravel.so"), path("bad.csv"), {"--animation", path("flight.png")}));
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(listing(scratch / "frames"), (std::vector<std::string>{"frame_00000.png", "frame_00001.png"}));
  EXPECT_EQ(read_whole(path("frames/frame_00000.png")), frame0);
  EXPECT_FALSE(fs::exists(path("flight.png")));
}

// The whole set reaches the disk by one sync of its file system before any of it takes its name,
// then each folder whose names changed is synced once: no sync per frame, which waits for the
// disk once per frame, and no name that could point at data the disk does not hold yet. Traced on
// the native twin: the syncs are gauge-bench's own, whatever the module, and a Wine host under
// the tracer would only add its own calls.
TEST_F(PlayOutputs, TheSetIsSyncedOnceBeforeItTakesItsNames) {
#if defined(__SANITIZE_ADDRESS__)
  // LeakSanitizer ends a traced process (the bench, and the gauge host it starts) at its exit.
  GTEST_SKIP() << "LeakSanitizer does not run under a tracer; the plain build runs this test";
#endif
  std::string rows = "time,138\n";
  for (int r = 0; r < 40; ++r) rows += std::to_string(r / 10.0) + "," + std::to_string(r * 250) + "\n";
  write_file("forty.csv", rows);
  const struct {
    const char* what;
    bool folder_exists;
    size_t folder_syncs;  // the frames' folder's parent (a new folder is renamed into place) or itself
  } cases[] = {{"into a new folder", false, 1}, {"into an existing folder", true, 2}};
  for (const auto& c : cases) {
    fs::remove_all(scratch / "frames");
    if (c.folder_exists) fs::create_directory(scratch / "frames");
    const std::string trace = path("trace");
    std::vector<std::string> args{
        "-f", "-qq", "-o", trace, "-e", "trace=fsync,fdatasync,syncfs,rename,renameat,renameat2", GAUGE_BENCH_PATH};
    for (const std::string& a : play(path("Dravel.so"), path("forty.csv"), {"--animation", path("flight.png")}))
      args.push_back(a);
    const ProgramResult r = run_program("/usr/bin/strace", args, scratch.string());
    ASSERT_EQ(r.exit_code, 0) << c.what << ": " << r.err;
    ASSERT_EQ(listing(scratch / "frames").size(), 40u) << c.what;
    std::istringstream calls(read_whole(trace));
    size_t syncfs = 0, file_syncs = 0, renames = 0, renames_before_sync = 0;
    for (std::string line; std::getline(calls, line);) {
      if (line.find(" syncfs(") != std::string::npos) ++syncfs;
      if (line.find(" fsync(") != std::string::npos || line.find(" fdatasync(") != std::string::npos) ++file_syncs;
      if (line.find(" rename") != std::string::npos) {
        ++renames;
        if (syncfs == 0) ++renames_before_sync;
      }
    }
    EXPECT_EQ(syncfs, 1u) << c.what << ": one sync of the file system for the whole set";
    EXPECT_EQ(file_syncs, c.folder_syncs) << c.what << ": only the folders are synced one by one";
    EXPECT_GT(renames, 0u) << c.what;
    EXPECT_EQ(renames_before_sync, 0u) << c.what << ": an output took its name before the set was synced";
  }
}

// A place that changes while play runs, after its checks at the start: a frame's place made a
// folder as the set is synced, or the animation's made one just as the outputs are placed (by
// the library preloaded into the bench, at its first sync or its first rename). Either way
// the set does not appear: the last run's frames stay as they were, no animation, no staging.
TEST_F(PlayOutputs, APlaceThatChangesDuringTheRunStopsTheWholeSet) {
  write_file("three.csv", "time,138\n0,0\n1,5000\n2,9000\n");
  write_file("other.csv", "time,138\n0,9000\n1,1000\n2,3000\n");
  const struct {
    const char* what;
    const char* place;  // made a folder
    const char* when;
  } cases[] = {{"a frame's place, as the set is synced", "frames/frame_00001.png", "first-sync"},
               {"the animation's place, as the outputs are placed", "anim.png", "first-rename"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(scratch / "frames");
    fs::remove_all(scratch / "anim.png");
    ASSERT_EQ(run(play(path("Dravel.so"), path("three.csv"))).exit_code, 0);
    std::vector<std::string> last_run;
    for (const char* frame : {"frame_00000.png", "frame_00001.png", "frame_00002.png"})
      last_run.push_back(read_whole(path(std::string("frames/") + frame)));
    const std::vector<std::string> before = listing();

    const EnvironmentSetting preload("LD_PRELOAD", BENCH_MOMENTS_LIBRARY), at("FOLDER_AT", path(c.place)),
        when("FOLDER_WHEN", c.when), sanitizer("ASAN_OPTIONS", "verify_asan_link_order=0");
    const ProgramResult r = run(play(path("Dravel.so"), path("other.csv"), {"--animation", path("anim.png")}));
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find(std::string(c.place) + "\": a folder stands in its place now"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_directory(path(c.place)));
    fs::remove(path(c.place));
    if (std::string(c.place) == "anim.png") {
      EXPECT_EQ(listing(), before) << "a staging file or folder was left";
    } else {
      std::vector<std::string> expected = before;
      expected.erase(std::find(expected.begin(), expected.end(), "frames/frame_00001.png"));
      EXPECT_EQ(listing(), expected) << "a staging file or folder was left";
    }
    const char* frames[] = {"frame_00000.png", "frame_00001.png", "frame_00002.png"};
    for (size_t i = 0; i < 3; ++i) {
      if (std::string("frames/") + frames[i] == c.place) continue;
      EXPECT_EQ(read_whole(path(std::string("frames/") + frames[i])), last_run[i]) << frames[i] << " was replaced";
    }
  }
}

}  // namespace
