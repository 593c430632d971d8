#include "bench/sys/usable_cores.h"

#include <sched.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace bench {

namespace {

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// A path of /proc/self/mountinfo with its octal escapes (\040 for a space) undone.
std::string unescaped(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && std::isdigit(static_cast<unsigned char>(field[i + 1])) &&
        std::isdigit(static_cast<unsigned char>(field[i + 2])) &&
        std::isdigit(static_cast<unsigned char>(field[i + 3]))) {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

std::optional<std::string> first_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  return line;
}

std::optional<double> number(const std::string& text) {
  try {
    size_t used = 0;
    const double value = std::stod(text, &used);
    if (used != text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// One group's own limit in CPUs: cgroup v2's "QUOTA PERIOD" (QUOTA "max" for none), or v1's
// quota (-1 for none) over its period.
std::optional<double> group_limit(const std::string& dir, bool v2) {
  std::optional<double> quota, period;
  if (v2) {
    const std::optional<std::string> line = first_line(dir + "/cpu.max");
    if (!line) return std::nullopt;
    const std::vector<std::string> fields = split(*line, ' ');
    if (fields.size() != 2 || fields[0] == "max") return std::nullopt;
    quota = number(fields[0]);
    period = number(fields[1]);
  } else {
    const std::optional<std::string> q = first_line(dir + "/cpu.cfs_quota_us");
    const std::optional<std::string> p = first_line(dir + "/cpu.cfs_period_us");
    if (!q || !p) return std::nullopt;
    quota = number(*q);
    period = number(*p);
  }
  if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
  return *quota / *period;
}

struct CgroupMount {
  std::string root;   // the folder of the hierarchy that is mounted
  std::string point;  // where it is mounted
  bool v2 = false;
};

// The mounts of cgroup v2 and of v1's cpu controller, from mountinfo's lines ("ID PARENT DEV ROOT
// POINT OPTIONS [TAGS...] - TYPE SOURCE SUPER-OPTIONS").
std::vector<CgroupMount> cgroup_mounts(const std::string& root) {
  std::vector<CgroupMount> mounts;
  std::ifstream in(root + "/proc/self/mountinfo");
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> fields = split(line, ' ');
    const auto dash = std::find(fields.begin(), fields.end(), "-");
    if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 4) continue;
    const std::string& type = dash[1];
    CgroupMount mount{unescaped(fields[3]), root + unescaped(fields[4]), type == "cgroup2"};
    if (type == "cgroup2") {
      mounts.push_back(mount);
    } else if (type == "cgroup") {
      const std::vector<std::string> options = split(dash[3], ',');
      if (std::find(options.begin(), options.end(), "cpu") != options.end()) mounts.push_back(mount);
    }
  }
  return mounts;
}

}  // namespace

std::optional<double> cgroup_cpu_limit(const std::string& root) {
  const std::vector<CgroupMount> mounts = cgroup_mounts(root);
  std::optional<double> tightest;
  std::ifstream in(root + "/proc/self/cgroup");
  // "0::PATH" for cgroup v2, "ID:CONTROLLERS:PATH" for each v1 hierarchy.
  for (std::string line; std::getline(in, line);) {
    const size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::vector<std::string> controllers = split(line.substr(first + 1, second - first - 1), ',');
    const bool v2 = line.compare(0, first, "0") == 0 && controllers.empty();
    if (!v2 && std::find(controllers.begin(), controllers.end(), "cpu") == controllers.end()) continue;
    const std::string path = line.substr(second + 1);
    for (const CgroupMount& mount : mounts) {
      if (mount.v2 != v2) continue;
      // The group's folder under the mount; a group outside the mounted part (another cgroup
      // namespace's view) is read at the mount's own folder.
      std::string below;
      if (mount.root == "/") {
        below = path;
      } else if (path.compare(0, mount.root.size(), mount.root) == 0 &&
                 (path.size() == mount.root.size() || path[mount.root.size()] == '/')) {
        below = path.substr(mount.root.size());
      }
      while (!below.empty() && below.back() == '/') below.pop_back();
      // This group and each one above it, up to the mount's own folder.
      for (;;) {
        if (const std::optional<double> limit = group_limit(mount.point + below, v2))
          tightest = std::min(tightest.value_or(*limit), *limit);
        if (below.empty()) break;
        below.erase(below.find_last_of('/'));
      }
    }
  }
  return tightest;
}

std::optional<unsigned> affinity_cores() {
  for (int cpus = 1024; cpus <= 1 << 20; cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (!set) return std::nullopt;
    const size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    const bool read = sched_getaffinity(0, size, set) == 0;
    const int count = read ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (read) return count > 0 ? std::optional<unsigned>(static_cast<unsigned>(count)) : std::nullopt;
    if (errno != EINVAL) return std::nullopt;  // EINVAL: the kernel's mask is larger than ours
  }
  return std::nullopt;
}

unsigned usable_cores() {
  unsigned cores = affinity_cores().value_or(0);
  if (cores == 0) cores = std::max(1u, std::thread::hardware_concurrency());
  if (const std::optional<double> limit = cgroup_cpu_limit())
    cores = std::min(cores, static_cast<unsigned>(std::max(1.0, std::ceil(*limit))));
  return cores;
}

}  // namespace bench
