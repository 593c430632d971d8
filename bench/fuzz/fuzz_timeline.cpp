// Any bytes as the text of a timeline. A BenchError is the answer to a timeline the bench
// refuses; a timeline it accepts must be what the reader promises: columns named once, each
// token other than 0, every row with one value per column, times finite and never falling.
// Anything else is a crash.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "bench/fuzz/fuzz_check.h"
#include "bench/sys/bench_error.h"
#include "bench/view/timeline.h"

using bench::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const bench::cli::Timeline timeline =
        bench::cli::parse_timeline(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.csv");
    check(!timeline.columns.empty() && timeline.row_count() > 0 && timeline.values.size() == timeline.columns.size());
    std::set<std::string> headers;
    for (const auto& column : timeline.columns) {
      check(headers.insert(column.header).second);
      check(column.is_token ? column.token != 0 : !column.name.empty());
    }
    double last = -INFINITY;
    for (const auto& track : timeline.values) check(track.size() == timeline.row_count());
    for (size_t row = 0; row < timeline.row_count(); ++row) {
      const double time = timeline.time(row);
      check(std::isfinite(time) && time >= last);
      last = time;
    }
  } catch (const bench::BenchError&) {
  }
  return 0;
}
