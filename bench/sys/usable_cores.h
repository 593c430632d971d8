#pragma once
// How many cores this process may use, for the number of threads its work is spread over: the
// CPUs of its affinity mask (taskset, a cpuset), and fewer when a control group's CPU limit gives
// it less time than that. std::thread::hardware_concurrency() counts the machine's CPUs instead,
// so a bench run under `taskset -c 0-3` would start as many threads as the machine has.
#include <optional>
#include <string>

namespace bench {

// The CPUs of the affinity mask, or the cgroup limit rounded up if that is lower; at least 1.
unsigned usable_cores();

// The CPUs of the calling thread's affinity mask; nothing if the system cannot tell.
std::optional<unsigned> affinity_cores();

// The tightest CPU limit of the process's control group and the groups above it, in CPUs (a
// quota of 150 ms per 100 ms period is 1.5), from cgroup v2's cpu.max or v1's cpu.cfs_quota_us
// and cpu.cfs_period_us; nothing where no limit is set or none can be read. The files are read
// under `root` ("" for the system's own /proc and /sys), so that a test can lay out its own.
std::optional<double> cgroup_cpu_limit(const std::string& root = "");

}  // namespace bench
