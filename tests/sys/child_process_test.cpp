// A child gets the descriptors handed to it and its standard streams, and none of the bench's
// others: not one opened without the close-at-exec flag (as the live view's HTTP library opens
// its connections), however high its number. A child that dies with the bench lives as long as
// the bench, whichever thread started it.
#include "bench/sys/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace {

TEST(ChildProcess, AChildGetsOnlyTheDescriptorsHandedToIt) {
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  const rlimit before = limit;
  const bool high = limit.rlim_max == RLIM_INFINITY || limit.rlim_max > 2048;
  if (high && limit.rlim_cur < 2048) {
    limit.rlim_cur = 2048;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  }
  const int handed = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(handed, 0);
  std::vector<int> leaky;  // open across exec, as a library may leave them
  for (const int number : high ? std::vector<int>{900, 1500} : std::vector<int>{900})
    leaky.push_back(::dup2(handed, number));
  bench::ChildProgram program;
  program.program = "/bin/sh";
  program.args = {"-c", "for n in 3 900 1500; do [ -e /proc/$$/fd/$n ] && echo $n; done; echo end"};
  program.inherited_fds = {handed};
  bench::ChildProcess child(program);
  std::string out;
  child.read_rest(out, bench::ChildProcess::Clock::now() + std::chrono::seconds(60));
  EXPECT_EQ(out, "3\nend\n") << "the descriptors the child has, of 3 (the one handed), 900 and 1500";
  for (const int fd : leaky) ::close(fd);
  ::close(handed);
  ::setrlimit(RLIMIT_NOFILE, &before);
}

// The system's parent-death signal follows the thread that forked the child: a gauge host that a
// server's thread started for an edit was killed as that thread ended, before the bench ended it.
TEST(ChildProcess, AChildOutlivesTheThreadThatStartedIt) {
  std::unique_ptr<bench::ChildProcess> child;
  std::atomic<pid_t> starter{0};
  std::thread([&] {
    starter = static_cast<pid_t>(::syscall(SYS_gettid));
    bench::ChildProgram program;
    program.program = "/bin/sh";
    program.args = {"-c", "read line; echo \"alive: $line\""};
    child = std::make_unique<bench::ChildProcess>(program);
  }).join();
  // The thread has gone whole (its children told) once the system no longer lists it.
  const std::string task = "/proc/self/task/" + std::to_string(starter.load());
  const auto deadline = bench::ChildProcess::Clock::now() + std::chrono::seconds(60);
  while (std::filesystem::exists(task) && bench::ChildProcess::Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(std::filesystem::exists(task)) << "the starting thread never ended";
  ASSERT_TRUE(child->send("still here\n"));
  std::string out;
  child->read_rest(out, bench::ChildProcess::Clock::now() + std::chrono::seconds(60));
  EXPECT_EQ(out, "alive: still here\n") << "the child died with the thread that started it";
}

}  // namespace
