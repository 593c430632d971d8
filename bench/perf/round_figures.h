#pragma once
// The figures the measuring programs report over their rounds.
#include <algorithm>
#include <vector>

namespace bench::perf {

inline double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace bench::perf
