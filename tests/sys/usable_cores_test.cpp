// The cores a process may use: its affinity mask, checked by narrowing a thread's own mask; and a
// control group's CPU limit, read from file systems laid out in a scratch folder as cgroup v2 and
// v1 lay them out, nested groups and a mount path with an escaped space included.
#include "bench/sys/usable_cores.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/run_program.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

// A thread whose affinity mask is the first `count` CPUs of this process's: what it measures.
template <typename Measure>
auto with_cpus(int count, Measure measure) {
  // The value-initialised result is what the caller sees if either ASSERT in the lambda fails,
  // since a failed ASSERT leaves only the lambda.
  decltype(measure()) result{};
  // sched_setaffinity with pid 0 changes the calling thread alone, so the narrow mask ends with
  // this thread and the test's own thread keeps its full one. Joining at once keeps the captured
  // references valid and makes result ready to read.
  std::thread([&] {
    cpu_set_t own, narrowed;
    CPU_ZERO(&narrowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof own, &own), 0);
    // Walks the thread's present mask because the allowed CPUs need not start at 0 or be adjacent:
    // with 2, 3 and 6 allowed and a count of 2, it takes 2 and 3. With fewer allowed than count,
    // it takes them all.
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
      if (CPU_ISSET(cpu, &own)) {
        CPU_SET(cpu, &narrowed);
        ++taken;
      }
    ASSERT_EQ(sched_setaffinity(0, sizeof narrowed, &narrowed), 0);
    result = measure();
  }).join();
  return result;
}

TEST(UsableCores, TheAffinityMaskBoundsTheCores) {
  cpu_set_t own;
  ASSERT_EQ(sched_getaffinity(0, sizeof own, &own), 0);
  const unsigned available = static_cast<unsigned>(CPU_COUNT(&own));
  EXPECT_EQ(bench::affinity_cores(), available);
  EXPECT_EQ(with_cpus(1, [] { return bench::affinity_cores(); }), 1u);
  EXPECT_EQ(with_cpus(1, [] { return bench::usable_cores(); }), 1u) << "the mask of one CPU, whatever the machine has";
  // With one CPU available, with_cpus(2) could set only that one and the expected 2 would be
  // wrong.
  if (available >= 2) {
    EXPECT_EQ(with_cpus(2, [] { return bench::affinity_cores(); }), 2u);
  }
  // Only bounds are checked here, since a control group limit on the machine running the test may
  // push the result below the mask.
  EXPECT_LE(bench::usable_cores(), available);
  EXPECT_GE(bench::usable_cores(), 1u);
}

// Gives each test a new scratch folder, in which root plays the part of the file system's top
// directory.
class CgroupLimit : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X's in place, so it needs a writable string; the path made from
    // its result outlives that string.
    std::string pattern = (fs::temp_directory_path() / "usable-cores-XXXXXX").string();
    scratch = ::mkdtemp(pattern.data());
    // One level below scratch, so that a case can delete root while scratch stays in place for the
    // script's run.
    root = scratch / "root";
  }
  void TearDown() override { fs::remove_all(scratch); }
  void write(const std::string& path, const std::string& text) const {
    // An ofstream does not create missing directories. The temporary stream closes at the end of
    // its statement, so the text is readable as soon as write returns.
    fs::create_directories((root / path).parent_path());
    std::ofstream(root / path) << text;
  }
  fs::path scratch, root;
};

TEST_F(CgroupLimit, TheTightestLimitOfTheGroupAndTheGroupsAboveIt) {
  const std::string v2_mount = "30 25 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw\n";
  const std::string v1_mount =
      "31 25 0:27 / /sys/fs/cgroup/cpu,cpuacct rw,nosuid - cgroup cgroup rw,cpu,cpuacct\n"
      "32 25 0:28 / /sys/fs/cgroup/memory rw,nosuid - cgroup cgroup rw,memory\n";
  // File paths are relative to root. The limit is counted in CPUs, quota divided by period, so
  // "250000 100000" means 2.5; nullopt means that no limit is to be found.
  struct Case {
    const char* what;
    std::string mountinfo, cgroup;
    std::vector<std::pair<std::string, std::string>> files;
    std::optional<double> limit;
  };
  const Case cases[] = {
      {"v2, no limit anywhere",
       v2_mount,
       "0::/user/session\n",
       {{"sys/fs/cgroup/cpu.max", "max 100000\n"}, {"sys/fs/cgroup/user/session/cpu.max", "max 100000\n"}},
       std::nullopt},
      {"v2, its own limit",
       v2_mount,
       "0::/user/session\n",
       {{"sys/fs/cgroup/user/cpu.max", "max 100000\n"}, {"sys/fs/cgroup/user/session/cpu.max", "250000 100000\n"}},
       2.5},
      {"v2, a parent's tighter limit",
       v2_mount,
       "0::/user/session\n",
       {{"sys/fs/cgroup/user/cpu.max", "150000 100000\n"}, {"sys/fs/cgroup/user/session/cpu.max", "max 100000\n"}},
       1.5},
      {"v2, the mount is the group itself (a container's view)",
       "30 25 0:26 /kubepods/pod1 /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
       "0::/kubepods/pod1\n",
       {{"sys/fs/cgroup/cpu.max", "50000 100000\n"}},
       0.5},
      {"v1, no quota",
       v1_mount,
       "12:memory:/build\n11:cpu,cpuacct:/build\n0::/\n",
       {{"sys/fs/cgroup/cpu,cpuacct/build/cpu.cfs_quota_us", "-1\n"},
        {"sys/fs/cgroup/cpu,cpuacct/build/cpu.cfs_period_us", "100000\n"}},
       std::nullopt},
      {"v1, a quota of three CPUs",
       v1_mount,
       "12:memory:/build\n11:cpu,cpuacct:/build\n0::/\n",
       {{"sys/fs/cgroup/cpu,cpuacct/build/cpu.cfs_quota_us", "300000\n"},
        {"sys/fs/cgroup/cpu,cpuacct/build/cpu.cfs_period_us", "100000\n"},
        // The memory controller's hierarchy holds no CPU limit, whatever stands there.
        {"sys/fs/cgroup/memory/build/cpu.cfs_quota_us", "10000\n"},
        {"sys/fs/cgroup/memory/build/cpu.cfs_period_us", "100000\n"}},
       3.0},
      {"v1 mounted at a path with a space",
       "31 25 0:27 / /cg\\040root rw - cgroup cgroup rw,cpu\n",
       "4:cpu:/a\n",
       {{"cg root/a/cpu.cfs_quota_us", "200000\n"}, {"cg root/a/cpu.cfs_period_us", "100000\n"}},
       2.0},
      {"unreadable or malformed files",
       v2_mount,
       "0::/user\n",
       {{"sys/fs/cgroup/user/cpu.max", "lots 100000\n"}, {"sys/fs/cgroup/cpu.max", "100000\n"}},
       std::nullopt},
      {"no cgroup file system at all", "", "", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    // Starts each case from an empty tree; a cpu.max left by the case before could otherwise
    // supply a limit.
    fs::remove_all(root);
    fs::create_directories(root / "proc/self");
    write("proc/self/mountinfo", c.mountinfo);
    write("proc/self/cgroup", c.cgroup);
    for (const auto& [file, text] : c.files) write(file, text);
    const std::optional<double> limit = bench::cgroup_cpu_limit(root.string());
    // Stops the test unless both sides have a limit or both lack one, which is what allows
    // *c.limit to be read below when limit is set.
    ASSERT_EQ(limit.has_value(), c.limit.has_value()) << c.what;
    if (limit) {
      EXPECT_DOUBLE_EQ(*limit, *c.limit) << c.what;
    }
    // The build's and the tests' jobs follow the same rule, read by the script make calls.
    const ProgramResult r =
        run_program(test_paths::source_dir() + "/tools/usable-cores", {"--root", root.string()}, scratch.string());
    ASSERT_EQ(r.exit_code, 0) << c.what << ": " << r.err;
    const unsigned affinity = bench::affinity_cores().value();
    // A fractional limit rounds up to whole cores, and the mask still caps it: 2.5 becomes 3, but
    // 2 under a mask of two CPUs, and 0.5 becomes 1.
    const unsigned expected = c.limit ? std::min(affinity, static_cast<unsigned>(std::ceil(*c.limit))) : affinity;
    EXPECT_EQ(r.out, std::to_string(expected) + "\n") << c.what << ": tools/usable-cores";
  }
}

}  // namespace
