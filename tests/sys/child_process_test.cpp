// A child gets the descriptors handed to it and its standard streams, and none of the bench's
// others: not one opened without the close-at-exec flag (as the live view's HTTP library opens
// its connections), however high its number.
#include "bench/sys/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>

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

}  // namespace
