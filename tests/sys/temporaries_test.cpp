// The list of temporaries: remove_all removes every file and folder (with the files in it) and
// ends every process group still listed, as a signal handler would call it; what its owner has
// taken off the list (forget, or its end) is left alone. However many are listed, a stop signal
// leaves none; and one that comes the moment a temporary is made, before it is listed, waits for
// the listing (the system's mkdtemp, mkostemps and setpgid are wrapped below to send it there).
#include "bench/sys/temporaries.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "bench/sys/child_process.h"
#include "bench/sys/file_system.h"
#include "bench/sys/stop_signals.h"

#include "tests/support/process_table.h"

namespace fs = std::filesystem;
namespace temporaries = bench::temporaries;

namespace {

// Where the wrappers send SIGTERM once they have made what they make: nowhere (0), to the
// thread that made it, or to another thread, which then runs the clean-up while the maker lists.
enum class SignalAt { nowhere, maker, other_thread };
std::atomic<SignalAt> signal_at{SignalAt::nowhere};
pthread_t other_thread;

void signal_once_made() {
  switch (signal_at.exchange(SignalAt::nowhere)) {
    case SignalAt::nowhere: return;
    case SignalAt::maker: ::raise(SIGTERM); return;
    case SignalAt::other_thread:
      ::pthread_kill(other_thread, SIGTERM);
      ::sleep(1);  // time for the other thread's clean-up to run first, were the maker not waited for
      return;
  }
}

}  // namespace

// The system's own calls, wrapped: what the bench's code calls in this program (the program's
// definitions come before the C library's).
extern "C" char* mkdtemp(char* pattern) {
  static const auto real = reinterpret_cast<char* (*)(char*)>(::dlsym(RTLD_NEXT, "mkdtemp"));
  char* made = real(pattern);
  if (made) signal_once_made();
  return made;
}

extern "C" int mkostemps(char* pattern, int suffix_length, int flags) {
  static const auto real = reinterpret_cast<int (*)(char*, int, int)>(::dlsym(RTLD_NEXT, "mkostemps"));
  const int fd = real(pattern, suffix_length, flags);
  if (fd >= 0) signal_once_made();
  return fd;
}

// The parent's setpgid, which makes a child's group just before the bench lists it; the child's
// number is written to `child_report_fd` first, when it is open.
int child_report_fd = -1;
extern "C" int setpgid(pid_t pid, pid_t group) {
  const int r = static_cast<int>(::syscall(SYS_setpgid, pid, group));
  if (pid != 0 && child_report_fd >= 0 && signal_at.load() != SignalAt::nowhere) {
    (void)!::write(child_report_fd, &pid, sizeof pid);
    signal_once_made();
  }
  return r;
}

namespace {

fs::path scratch_folder(const char* name) {
  std::string pattern = (fs::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
  return ::mkdtemp(pattern.data());
}

// Runs `work` in a child process that takes the stop signals as the bench does; its exit status.
int run_as_the_bench(const std::function<void()>& work) {
  const pid_t child = ::fork();
  if (child == 0) {
    bench::stop_signals::install();
    work();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Temporaries, ASignalLeavesNoneOfAThousandListedTemporaries) {
  const fs::path scratch = scratch_folder("temporaries-many");
  const int status = run_as_the_bench([&] {
    std::vector<temporaries::Temporary> listed;
    for (int i = 0; i < 1000; ++i) {
      std::string pattern = (scratch / ("staged-XXXXXX")).string();
      int fd = -1;
      listed.push_back(i % 2 ? temporaries::make_folder(pattern) : temporaries::make_file(pattern, 0, fd));
      if (fd >= 0) ::close(fd);
    }
    ::raise(SIGINT);
  });
  EXPECT_EQ(status, bench::stop_signals::exit_status(SIGINT));
  EXPECT_TRUE(fs::is_empty(scratch)) << "left: " << std::distance(fs::directory_iterator(scratch), {});
  fs::remove_all(scratch);
}

TEST(Temporaries, ASignalTheMomentATemporaryIsMadeWaitsForItsListing) {
  const fs::path scratch = scratch_folder("temporaries-moment");
  const struct {
    const char* what;
    SignalAt at;
  } cases[] = {{"to the thread that makes it", SignalAt::maker},
               {"to another thread, which cleans up", SignalAt::other_thread}};
  for (const auto& c : cases) {
    for (const char* made : {"folder", "file"}) {
      SCOPED_TRACE(std::string(made) + ", " + c.what);
      const int status = run_as_the_bench([&] {
        std::atomic<bool> started{false};
        std::thread other([&] {
          started = true;
          for (;;) ::pause();
        });
        while (!started) std::this_thread::yield();
        other_thread = other.native_handle();
        const bool folder = std::string(made) == "folder";
        std::string pattern = (scratch / (folder ? "staged-XXXXXX" : "staged-XXXXXX.png")).string();
        int fd = -1;
        signal_at = c.at;
        const temporaries::Temporary listed =
            folder ? temporaries::make_folder(pattern) : temporaries::make_file(pattern, 4, fd);
        if (!listed) ::_exit(1);
        for (;;) ::pause();  // the signal ends the process
      });
      EXPECT_EQ(status, bench::stop_signals::exit_status(SIGTERM));
      EXPECT_TRUE(fs::is_empty(scratch)) << fs::directory_iterator(scratch)->path();
    }
  }
  fs::remove_all(scratch);
}

// A child's process group is listed in the step that starts it: the signal that comes as the
// group is made kills the child (here one that would not die with the bench by itself).
TEST(Temporaries, ASignalTheMomentAChildsGroupIsMadeKillsTheChild) {
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  child_report_fd = report[1];
  const int status = run_as_the_bench([&] {
    signal_at = SignalAt::maker;
    bench::ChildProcess child(bench::ChildProgram{
        .program = "/bin/sleep",
        .args = {"600"},
        .environment = bench::current_environment(),
        .die_with_parent = false,
    });
    ::_exit(1);  // the signal came too late, or not at all
  });
  EXPECT_EQ(status, bench::stop_signals::exit_status(SIGTERM));
  ::close(report[1]);
  pid_t child = 0;
  ASSERT_EQ(::read(report[0], &child, sizeof child), static_cast<ssize_t>(sizeof child)) << "no child was started";
  ::close(report[0]);
  // Killed, it is gone, or a zombie until the system reaps it.
  const auto running = [&] {
    const std::string stat = read_process_file("/proc/" + std::to_string(child) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' && stat[close + 2] != 'X';
  };
  for (int i = 0; i < 500 && running(); ++i) ::usleep(10000);  // a killed process ends when next scheduled
  EXPECT_FALSE(running()) << "the child outlived the bench";
  if (running()) ::kill(child, SIGKILL);
}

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
