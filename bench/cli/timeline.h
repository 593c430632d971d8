#pragma once
// A timeline file: comma-separated, a header row naming "time" and then one column per host
// variable (by token number) or named cell (by name), then one row per frame. An empty field
// keeps the column's value from the row before (0 before the first value).
#include <cstdint>
#include <string>
#include <vector>

namespace bench::cli {

struct TimelineColumn {
  std::string header;
  bool is_token = false;
  int32_t token = 0;  // when is_token
  std::string name;   // a named cell otherwise
};

struct TimelineRow {
  double time = 0.0;
  std::vector<double> values;  // one per column, empty fields filled from the row before
};

struct Timeline {
  std::vector<TimelineColumn> columns;
  std::vector<TimelineRow> rows;
};

// Reads and checks the whole file; throws BenchError naming the file, line and field.
Timeline read_timeline(const std::string& path);

}  // namespace bench::cli
