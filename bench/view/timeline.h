#pragma once
// A timeline file, as people write it or export it from a spreadsheet: a header row naming
// "time" (in any case) and then one column per host variable, by token number ("78") or by the
// token table's quantity ("pitch", "Fuel flow"), or per named cell (by name); then one row per
// frame at its time. The fields are separated by commas, semicolons or tabs, whichever the header
// uses; with semicolons or tabs a number may take a decimal comma ("12,5"). Times are in seconds
// unless the header says otherwise ("time_ms", "time (ms)", "time [min]") or the reader is told
// (--time-unit). An empty field keeps the column's value from the row before (0 before the first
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
  std::vector<TimelineRow> rows;  // times in seconds, whatever unit the file gives them in
  char separator = ',';
  std::string time_unit;  // as the header or the reader's caller named it; empty for plain seconds
  // A one-line warning for times that look like milliseconds read as seconds; empty otherwise.
  std::string warning;
};

// The units a timeline's times may be given in, for --time-unit and the header: "s", "ms", "min".
inline constexpr const char* timeline_time_units = "s, ms or min";

// The largest timeline read, in bytes.
inline constexpr size_t max_timeline_bytes = 64u << 20;

// Reads and checks a timeline from a regular file, or from standard input for "-"; throws
// BenchError naming the file, line and field. `time_unit` (one of timeline_time_units, or empty)
// is the unit of the times when the header does not say; a header that names another is refused.
Timeline read_timeline(const std::string& path, const std::string& time_unit = "");
// Checks the text of a timeline that `source` names in messages.
Timeline parse_timeline(std::string_view text, const std::string& source, const std::string& time_unit = "");

}  // namespace bench::cli
