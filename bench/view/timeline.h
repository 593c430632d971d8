#pragma once
// A timeline file: comma-separated, a header row naming "time" and then one column per host
// variable (by token number) or named cell (by name), then one row per frame at its time in
// seconds. An empty field keeps the column's value from the row before (0 before the first
// value). Fields may be quoted ("138"); a UTF-8 byte-order mark and CRLF line ends are read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bench::cli {

struct TimelineColumn {
  std::string header;
  bool is_token = false;
  int32_t token = 0;  // when is_token
  std::string name;   // a named cell otherwise
};

struct TimelineRow {
  double time = 0.0;           // finite, never less than the row before's
  std::vector<double> values;  // one per column, empty fields filled from the row before
};

struct Timeline {
  std::vector<TimelineColumn> columns;
  std::vector<TimelineRow> rows;
};

// The largest timeline read, in bytes.
inline constexpr size_t max_timeline_bytes = 64u << 20;

// Reads and checks a timeline from a regular file, or from standard input for "-"; throws
// BenchError naming the file, line and field.
Timeline read_timeline(const std::string& path);
// Checks the text of a timeline that `source` names in messages.
Timeline parse_timeline(std::string_view text, const std::string& source);

}  // namespace bench::cli
