#include "bench/view/timeline.h"

#include <unistd.h>

#include <cmath>
#include <set>

#include "bench/sys/bench_error.h"
#include "bench/sys/bounded_file.h"
#include "bench/sys/printable_text.h"
#include "bench/view/command_values.h"

namespace bench::cli {

namespace {

std::string trim(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  const size_t e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

// The fields of one line; a quoted field keeps its commas, and "" in it stands for one quote.
std::vector<std::string> split_fields(std::string_view line, const std::string& where) {
  std::vector<std::string> fields;
  size_t at = 0;
  while (true) {
    const size_t start = line.find_first_not_of(" \t", at);
    if (start != std::string::npos && line[start] == '"') {
      std::string field;
      size_t i = start + 1;
      for (;; ++i) {
        if (i >= line.size()) throw BenchError(where + ": a quoted field has no closing quote");
        if (line[i] != '"') {
          field += line[i];
        } else if (i + 1 < line.size() && line[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          break;
        }
      }
      const size_t comma = line.find(',', i + 1);
      if (!trim(line.substr(i + 1, comma == std::string::npos ? std::string::npos : comma - i - 1)).empty())
        throw BenchError(where + ": text after a quoted field's closing quote");
      fields.push_back(field);
      if (comma == std::string::npos) break;
      at = comma + 1;
    } else {
      const size_t comma = line.find(',', at);
      fields.push_back(trim(line.substr(at, comma == std::string::npos ? std::string::npos : comma - at)));
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
  }
  return fields;
}

TimelineColumn column_of(const std::string& header, size_t index, const std::string& where) {
  TimelineColumn c;
  c.header = header;
  if (c.header.empty()) throw BenchError(where + ": column " + std::to_string(index + 1) + " has no name");
  const char first = c.header[0];
  if (std::isdigit(static_cast<unsigned char>(first)) || first == '-') {
    try {
      c.token = static_cast<int32_t>(
          parse_whole(c.header, where + ": column \"" + printable_excerpt(c.header) + "\"", INT32_MIN, INT32_MAX));
    } catch (const UsageError& e) {
      throw BenchError(e.what());
    }
    if (c.token == 0) throw BenchError(where + ": token 0 names no variable");
    c.is_token = true;
  } else {
    c.name = c.header;
  }
  return c;
}

}  // namespace

Timeline parse_timeline(std::string_view text, const std::string& source) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a UTF-8 byte-order mark
  Timeline timeline;
  int line_number = 0;
  bool header_seen = false;
  std::vector<double> last;
  double last_time = 0.0;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    std::string_view line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++line_number;
    if (trim(line).empty()) continue;
    std::string where = source + " line " + std::to_string(line_number);
    if (header_seen) where += " (row " + std::to_string(timeline.rows.size() + 1) + ")";
    const std::vector<std::string> fields = split_fields(line, where);
    if (!header_seen) {
      header_seen = true;
      if (fields[0] != "time")
        throw BenchError(where + ": the header must start with \"time\", not \"" + printable_excerpt(fields[0]) + "\"");
      if (fields.size() < 2) throw BenchError(where + ": the header names no variable after \"time\"");
      std::set<std::string> seen;
      for (size_t i = 1; i < fields.size(); ++i) {
        TimelineColumn c = column_of(fields[i], i, where);
        const std::string key = c.is_token ? std::to_string(c.token) : c.name;
        if (!seen.insert(key).second)
          throw BenchError(where + ": column " + std::to_string(i + 1) + " \"" + printable_excerpt(c.header) +
                           "\" names a variable an earlier column names");
        timeline.columns.push_back(c);
      }
      last.assign(timeline.columns.size(), 0.0);
      continue;
    }
    if (fields.size() != timeline.columns.size() + 1)
      throw BenchError(where + ": " + std::to_string(fields.size()) + " fields where the header has " +
                       std::to_string(timeline.columns.size() + 1));
    TimelineRow row;
    try {
      row.time = parse_number(fields[0], where + ": time");
      for (size_t i = 0; i < timeline.columns.size(); ++i) {
        const std::string& f = fields[i + 1];
        const TimelineColumn& c = timeline.columns[i];
        if (!f.empty()) {
          const std::string what = where + ": column \"" + printable_excerpt(c.header) + "\"";
          last[i] = c.is_token ? parse_number(f, what) : static_cast<double>(parse_whole(f, what, INT32_MIN, INT32_MAX));
        }
      }
    } catch (const UsageError& e) {
      throw BenchError(printable_text(e.what()));
    }
    if (!std::isfinite(row.time)) throw BenchError(where + ": the time " + printable_excerpt(fields[0]) + " is not a finite number");
    if (!timeline.rows.empty() && row.time < last_time)
      throw BenchError(where + ": the time " + printable_excerpt(fields[0]) + " runs backwards from the row before");
    last_time = row.time;
    row.values = last;
    timeline.rows.push_back(row);
  }
  if (!header_seen) throw BenchError("timeline " + source + " is empty: it needs a header row");
  if (timeline.rows.empty()) throw BenchError("timeline " + source + " has a header but no rows");
  return timeline;
}

Timeline read_timeline(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::string shown;
  if (path == "-") {
    shown = "standard input";
    bytes = read_stream(STDIN_FILENO, max_timeline_bytes, "timeline", shown);
  } else {
    shown = "\"" + printable_excerpt(path) + "\"";
    try {
      bytes = std::move(open_regular_file(path, max_timeline_bytes, "timeline", shown).bytes);
    } catch (const NotARegularFile& e) {
      throw BenchError(std::string(e.what()) + " (use --timeline - for a pipe)");
    }
  }
  return parse_timeline(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), shown);
}

}  // namespace bench::cli
