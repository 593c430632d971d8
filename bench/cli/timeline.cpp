/*
 * Turns comma-separated text into columns and rows, one line at a time. The first line that is not
 * blank fixes the columns, and each later one becomes a row that must have a field for every
 * column. The vector last carries each column's latest value from row to row, which is how empty
 * fields get filled. A UsageError from the number parsers is turned into BenchError, because the
 * fault lies in a file and not in an option.
 */
#include "timeline.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "command_line.h"

namespace bench::cli {

namespace {

// Drops the carriage return too, so that a file with CRLF line ends reads the same.
std::string trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  const size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

std::vector<std::string> split_fields(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, ',')) fields.push_back(trim(field));
  // getline gives no field after a final comma, so "1,2," would come out as two fields; the empty
  // third is added here.
  if (!line.empty() && line.back() == ',') fields.emplace_back();
  return fields;
}

}  // namespace

Timeline read_timeline(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw BenchError("cannot read timeline \"" + path + "\": " + std::strerror(errno));
  Timeline timeline;
  std::string line;
  int line_number = 0;
  bool header_seen = false;
  std::vector<double> last;
  while (std::getline(in, line)) {
    ++line_number;
    if (trim(line).empty()) continue;
    const std::vector<std::string> fields = split_fields(line);
    const std::string where = path + " line " + std::to_string(line_number);
    if (!header_seen) {
      header_seen = true;
      if (fields.empty() || fields[0] != "time")
        throw BenchError(where + ": the header must start with \"time\", not \"" + (fields.empty() ? "" : fields[0]) + "\"");
      if (fields.size() < 2) throw BenchError(where + ": the header names no variable after \"time\"");
      for (size_t i = 1; i < fields.size(); ++i) {
        TimelineColumn c;
        c.header = fields[i];
        if (c.header.empty()) throw BenchError(where + ": column " + std::to_string(i + 1) + " has no name");
        const char first = c.header[0];
        // A leading digit or minus sign makes the column a token, so a cell whose name starts with
        // either cannot be given by name.
        if (std::isdigit(static_cast<unsigned char>(first)) || first == '-') {
          try {
            c.token = static_cast<int32_t>(parse_whole(c.header, where + ": column \"" + c.header + "\"", INT32_MIN, INT32_MAX));
          } catch (const UsageError& e) {
            throw BenchError(e.what());
          }
          if (c.token == 0) throw BenchError(where + ": token 0 names no variable");
          c.is_token = true;
        } else {
          c.name = c.header;
        }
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
          const std::string what = where + ": column \"" + c.header + "\"";
          // Tokens may take fractions, named cells only whole 32-bit numbers. Under the header
          // time,5,lamp the rows 0,1.5,2 and 1,,3 give the values {1.5, 2} and {1.5, 3}.
          last[i] = c.is_token ? parse_number(f, what) : static_cast<double>(parse_whole(f, what, INT32_MIN, INT32_MAX));
        }
      }
    } catch (const UsageError& e) {
      throw BenchError(e.what());
    }
    row.values = last;
    timeline.rows.push_back(row);
  }
  // The loop ends alike at the end of the file and at a read error; without this test a partly
  // read file could pass as a whole one.
  if (in.bad()) throw BenchError("cannot read timeline \"" + path + "\": " + std::strerror(errno));
  if (!header_seen) throw BenchError("timeline \"" + path + "\" is empty: it needs a header row");
  if (timeline.rows.empty()) throw BenchError("timeline \"" + path + "\" has a header but no rows");
  return timeline;
}

}  // namespace bench::cli
