#pragma once
// A timeline file, as people write it or export it from a spreadsheet: a header row naming
// "time" (in any case) and then one column per host variable, by token number ("78") or by the
// token table's quantity ("pitch", "Fuel flow"), or per named cell (by name); then one row per
// frame at its time. The fields are separated by commas, semicolons or tabs, whichever the header
// uses; with semicolons or tabs a number may take a decimal comma ("12,5"). Times are in seconds
// unless the header says otherwise ("time_ms", "time (ms)", "time [min]") or the reader is told
// (--time-unit). An empty field keeps the column's value from the row before (0 before the first
// value). Fields may be quoted ("138"); a UTF-8 byte-order mark and CRLF line ends are read.
// The rows are held compactly (TimelineTrack): at most 8 bytes a value, nothing for a value that
// repeats, so the largest file read (max_timeline_bytes) is held in a few hundred megabytes at
// worst, and a file of repeating rows in next to nothing.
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

// One column of a timeline, row by row, held as runs of equal values: a row whose value is the
// row before's (an empty field, or the same number) costs nothing, so that a file of millions of
// rows that repeat is held in a few bytes. A column whose value changes in most rows is held as
// a plain list instead, 8 bytes a row, whichever is smaller.
class TimelineTrack {
 public:
  // The next row's value.
  void append(double value);
  // The value of row `row` (of size()).
  double at(size_t row) const;
  size_t size() const { return rows_; }
  // Gives back what the growing left unused.
  void shrink();
  // The bytes it holds, for the measurements.
  size_t bytes() const { return starts_.capacity() * sizeof(uint32_t) + values_.capacity() * sizeof(double); }

 private:
  void make_plain();

  size_t rows_ = 0;
  bool plain_ = false;
  std::vector<uint32_t> starts_;  // the row each run starts at, while held as runs
  std::vector<double> values_;    // each run's value, or each row's once plain
};

struct Timeline {
  std::vector<TimelineColumn> columns;
  char separator = ',';
  std::string time_unit;  // as the header or the reader's caller named it; empty for plain seconds
  // A one-line warning for times that look like milliseconds read as seconds; empty otherwise.
  std::string warning;

  TimelineTrack times;                // in seconds, whatever unit the file gives them in; finite, never falling
  std::vector<TimelineTrack> values;  // one per column, empty fields filled from the row before

  size_t row_count() const { return times.size(); }
  double time(size_t row) const { return times.at(row); }
  double value(size_t row, size_t column) const { return values.at(column).at(row); }
  // Leaves out column `column` (one no gauge reads).
  void drop_column(size_t column);
  // The bytes the rows take, for the measurements.
  size_t bytes() const;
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
