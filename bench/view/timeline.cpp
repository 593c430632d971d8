/*
 * Reads a table of timed values, a header row and then data rows, into a Timeline with one
 * compressed track for the times and one for each variable. read_timeline fetches the bytes from a
 * file or standard input and parse_timeline goes through them line by line. The header comes first
 * because it settles the separator, the time unit and the columns by which the later rows are
 * read. Each row kept adds one value to each track, so a row number means the same row in all of
 * them. Number errors arrive as UsageError and leave as BenchError with the source and line, since
 * the fault lies in the data and not in the command line.
 */
#include "bench/view/timeline.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>

#include "bench/sys/bench_error.h"
#include "bench/sys/bounded_file.h"
#include "bench/sys/printable_text.h"
#include "bench/sys/trimmed.h"
#include "bench/view/command_values.h"
#include "bench/view/token_table.h"

namespace bench::cli {

namespace {

std::string trim(std::string_view s) { return std::string(trimmed(s)); }

std::string lower(std::string s) {
  // tolower is undefined for negative values other than EOF, so the byte goes through unsigned
  // char first.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string separator_name(char separator) {
  return separator == ';' ? "semicolons" : separator == '\t' ? "tabs" : "commas";
}

// The separator a header uses: the most frequent of comma, semicolon and tab outside quotes
// (a comma when it has none, as a header of one column does).
char find_separator(std::string_view header) {
  size_t commas = 0, semicolons = 0, tabs = 0;
  bool quoted = false;
  for (char c : header) {
    // A doubled quote flips the state twice and so leaves it as it was.
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    commas += c == ',';
    semicolons += c == ';';
    tabs += c == '\t';
  }
  // A comma wins its ties, and a tab wins over a semicolon: 1 comma, 2 semicolons and 2 tabs give
  // a tab.
  if (tabs > commas && tabs >= semicolons) return '\t';
  if (semicolons > commas) return ';';
  return ',';
}

// The fields of one line; a quoted field keeps its separators, and "" in it stands for one quote.
std::vector<std::string> split_fields(std::string_view line, char separator, const std::string& where) {
  // With tabs as the separator a tab must not count as blank, or empty cells would vanish: 1, tab,
  // tab, 3 has to give three fields, the middle one empty.
  const char* blanks = separator == '\t' ? " " : " \t";
  const auto trimmed = [&](std::string_view s) {
    const size_t b = s.find_first_not_of(blanks);
    if (b == std::string::npos) return std::string();
    return std::string(s.substr(b, s.find_last_not_of(blanks) - b + 1));
  };
  std::vector<std::string> fields;
  size_t at = 0;
  // Each pass adds one field and ends the loop when no separator follows it. A line that ends in a
  // separator therefore gets a last empty field: "1,2," gives three.
  while (true) {
    const size_t start = line.find_first_not_of(blanks, at);
    // A quote opens a quoted field only as the field's first non-blank character; further in, it
    // is ordinary text.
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
      // The search starts past the closing quote, so separators inside the quotes are not seen.
      // Only blanks may stand before the next separator.
      const size_t next = line.find(separator, i + 1);
      if (!trimmed(line.substr(i + 1, next == std::string::npos ? std::string::npos : next - i - 1)).empty())
        throw BenchError(where + ": text after a quoted field's closing quote");
      // Unlike a plain field, a quoted one is kept untrimmed, with the spaces inside its quotes.
      fields.push_back(field);
      if (next == std::string::npos) break;
      at = next + 1;
    } else {
      const size_t next = line.find(separator, at);
      fields.push_back(trimmed(line.substr(at, next == std::string::npos ? std::string::npos : next - at)));
      if (next == std::string::npos) break;
      at = next + 1;
    }
  }
  return fields;
}

// A spreadsheet saves the cells of its used range, which may reach past the data: empty fields
// after the last column, and rows of nothing but separators. Drops the empty fields past `keep`.
void drop_empty_tail(std::vector<std::string>& fields, size_t keep) {
  while (fields.size() > keep && fields.back().empty()) fields.pop_back();
}

// Seconds in one of a time unit's spellings; 0 for a unit the reader does not know.
double seconds_per(const std::string& unit) {
  // The match is exact, so the header's unit has to be put in lower case before it is looked up.
  // No unit lasts 0 seconds, which leaves 0 free to mean unknown.
  static const struct {
    const char* spelling;
    double seconds;
  } units[] = {{"s", 1},      {"sec", 1},      {"second", 1},          {"seconds", 1},
               {"ms", 0.001}, {"msec", 0.001}, {"millisecond", 0.001}, {"milliseconds", 0.001},
               {"min", 60},   {"minute", 60},  {"minutes", 60}};
  for (const auto& u : units)
    if (unit == u.spelling) return u.seconds;
  return 0;
}

// A column header split into its name and the unit after it in brackets: "time (ms)", "pitch [deg]".
// "time_ms" and "time ms" give the time's unit too.
struct HeaderName {
  std::string name, unit;
};
// For "pitch [deg]" the bracket opens at 6 of 11 characters, so the name is "pitch" and the unit
// the 3 characters from 7, "deg". Only the last bracket pair is split off, and a header that is
// nothing but a bracket pair stays whole, as it would have no name.
HeaderName split_unit(const std::string& header) {
  const std::string h = trim(header);
  const char close = h.empty() ? '\0' : h.back();
  if (close == ')' || close == ']') {
    const size_t open = h.find_last_of(close == ')' ? '(' : '[');
    if (open != std::string::npos && open > 0)
      return {trim(h.substr(0, open)), trim(h.substr(open + 1, h.size() - open - 2))};
  }
  const std::string l = lower(h);
  // Whatever follows the "time" and its joining character is taken as the unit: "time_ms" gives
  // "ms", while "time_zone" gives "zone", which time_unit_of refuses. "times" does not match.
  if (l.size() > 4 && l.starts_with("time") && (l[4] == '_' || l[4] == ' ' || l[4] == '-'))
    return {h.substr(0, 4), trim(h.substr(5))};
  return {h, ""};
}

// The unit of the time column, or throws: the header's own unit if it names one (which must agree
// with `given`), else `given`.
std::string time_unit_of(const std::string& field, const std::string& given, const std::string& where) {
  const HeaderName h = split_unit(field);
  const std::string unit = lower(h.unit);
  if (!unit.empty() && seconds_per(unit) == 0)
    throw BenchError(where + ": the time column \"" + printable_excerpt(field) + "\" names the unit \"" +
                     printable_excerpt(h.unit) + "\"; times are in " + timeline_time_units);
  // The lengths are compared, not the spellings, so "sec" in the header agrees with a given "s".
  if (!unit.empty() && !given.empty() && seconds_per(unit) != seconds_per(given))
    throw UsageError("--time-unit " + given + ": the timeline's header \"" + printable_excerpt(field) +
                     "\" gives its times in " + h.unit);
  // The result is empty when neither the header nor the caller names a unit; parse_timeline then
  // takes the times as seconds, and millisecond_warning looks at them.
  return unit.empty() ? given : unit;
}

bool names_time(const std::string& field) { return lower(split_unit(field).name) == "time"; }

// Tries three readings in turn: a token number, a quantity of the token table, and last a plain
// name. The choice also decides how the column's fields are read later, as is_token columns take
// any number and named ones only whole numbers.
TimelineColumn column_of(const std::string& header, size_t index, const std::string& where) {
  TimelineColumn c;
  c.header = header;
  if (c.header.empty()) throw BenchError(where + ": column " + std::to_string(index + 1) + " has no name");
  const char first = c.header[0];
  // A header that starts with a digit or a minus is held to be a token number and never falls back
  // to a name. The duplicate check in parse_timeline relies on this.
  if (std::isdigit(static_cast<unsigned char>(first)) || first == '-') {
    try {
      c.token = static_cast<int32_t>(
          parse_whole(c.header, where + ": column \"" + printable_excerpt(c.header) + "\"", INT32_MIN, INT32_MAX));
    } catch (const UsageError& e) {
      throw BenchError(e.what());
    }
    if (c.token == 0) throw BenchError(where + ": token 0 names no variable");
    c.is_token = true;
    return c;
  }
  // A quantity of the token table, with or without its unit after it: "fuel flow (lb/h)".
  const HeaderName h = split_unit(c.header);
  // The whole header is looked up before its unit is split off, so a table name that itself ends
  // in brackets can still match.
  const TokenInfo* info = token_named(c.header);
  if (!info && !h.unit.empty()) {
    info = token_named(h.name);
    if (info) {
      const std::string unit = lower(h.unit);
      // The unit has to be the table's own or one of its spellings, in any case. Values are not
      // converted, so another unit is an error rather than a column of wrongly scaled numbers.
      bool known = unit == lower(std::string(info->unit));
      for (std::string_view spelling : info->unit_spellings) known = known || unit == lower(std::string(spelling));
      if (!known)
        throw BenchError(where + ": column \"" + printable_excerpt(c.header) + "\": the bench reads " +
                         std::string(info->quantity) +
                         (info->unit.empty() ? " as a plain number" : " in " + std::string(info->unit)) + ", not " +
                         printable_excerpt(h.unit));
    }
  }
  if (info) {
    c.token = info->token;
    c.is_token = true;
  } else {
    // The name is the whole header, with any unit in brackets still in it.
    c.name = c.header;
  }
  return c;
}

// A number field; with semicolons or tabs between fields, one comma in it may be its decimal point.
double number_field(std::string field, char separator, const std::string& what) {
  // With semicolons or tabs "12,5" becomes "12.5", and "1,234" likewise becomes 1.234. A field
  // with two commas, or with a comma and a point, goes to parse_number unchanged.
  if (separator != ',' && std::count(field.begin(), field.end(), ',') == 1 && field.find('.') == std::string::npos)
    field[field.find(',')] = '.';
  return parse_number(field, what);
}

// Times that look like milliseconds read as seconds: whole numbers, most rows 10 s or more apart
// (the steps between them sampled evenly, a few thousand of them, however long the timeline).
std::string millisecond_warning(const Timeline& timeline, const std::string& source) {
  const size_t rows = timeline.row_count();
  if (!timeline.time_unit.empty() || rows < 3) return {};
  // A single time with a fraction is enough to rule the warning out.
  for (size_t r = 0; r < rows; ++r)
    if (const double t = timeline.time(r); t != std::trunc(t)) return {};
  std::vector<double> steps;
  // For 20,481 rows the stride is 20480 / 4096 = 5, which samples 4096 steps. At least 3 rows are
  // certain here, so the list is not empty.
  const size_t stride = std::max<size_t>(1, (rows - 1) / 4096);
  for (size_t r = 1; r < rows; r += stride) steps.push_back(timeline.time(r) - timeline.time(r - 1));
  // Only the middle element is needed, so a partial ordering does instead of a full sort. With an
  // even number of steps it is the upper of the two middle ones.
  std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
  const double median = steps[steps.size() / 2];
  if (median < 10) return {};
  return "warning: the times of " + source + " run to " + readable_number(timeline.time(rows - 1)) + " s, mostly " +
         readable_number(median) +
         " s apart; if they are milliseconds, say so: \"time_ms\" in the "
         "header, or --time-unit ms";
}

// The same value, bit for bit: NaN repeats as itself, and -0 differs from 0.
bool same_value(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

// Stores runs of equal values until that stops paying: starts_ holds each run's first row and
// values_ its value, so 5, 5, 7 is kept as starts 0, 2 and values 5, 7. Once plain, values_ holds
// one value per row and append does not go back to runs.
void TimelineTrack::append(double value) {
  // Run starts are 32-bit row numbers, so the row count must stay within that range.
  if (rows_ >= UINT32_MAX) throw BenchError("a timeline of more than 4,294,967,295 rows");
  if (plain_) {
    values_.push_back(value);
  } else if (values_.empty() || !same_value(values_.back(), value)) {
    starts_.push_back(static_cast<uint32_t>(rows_));
    values_.push_back(value);
    // A run takes 12 bytes, a plain row 8: once runs are most rows, plain is smaller.
    if (values_.size() > 1024 && values_.size() * 3 > (rows_ + 1) * 2) {
      // The row has to be counted before make_plain, which takes rows_ as the end of the last run;
      // otherwise the new value would be lost.
      ++rows_;
      make_plain();
      return;
    }
  }
  ++rows_;
}

double TimelineTrack::at(size_t row) const {
  if (row >= rows_) throw BenchError("timeline: row " + std::to_string(row + 1) + " of " + std::to_string(rows_));
  if (plain_) return values_[row];
  // Finds the first run that starts after the row; the one before it holds the row. With starts 0
  // and 2, row 1 gives run 0 and row 2 gives run 1. The first run starts at row 0, so there is
  // always one before.
  const auto run = std::upper_bound(starts_.begin(), starts_.end(), static_cast<uint32_t>(row));
  return values_[static_cast<size_t>(run - starts_.begin()) - 1];
}

void TimelineTrack::make_plain() {
  std::vector<double> all;
  all.reserve(rows_ * 2);  // as a growing list would hold it
  for (size_t run = 0; run < starts_.size(); ++run) {
    // A run ends where the next one starts, and the last at the row count.
    const size_t end = run + 1 < starts_.size() ? starts_[run + 1] : rows_;
    all.insert(all.end(), end - starts_[run], values_[run]);
  }
  values_ = std::move(all);
  starts_ = {};
  plain_ = true;
}

// Meant for after the last append: it asks for the spare room left by growth to be given back, and
// a later append would have to allocate again.
void TimelineTrack::shrink() {
  starts_.shrink_to_fit();
  values_.shrink_to_fit();
}

// Columns and tracks are paired by index, so both lose the same one and later columns move down by
// one. The index must be in range; erase does not check it.
void Timeline::drop_column(size_t column) {
  columns.erase(columns.begin() + static_cast<ptrdiff_t>(column));
  values.erase(values.begin() + static_cast<ptrdiff_t>(column));
}

size_t Timeline::bytes() const {
  size_t total = times.bytes();
  for (const TimelineTrack& t : values) total += t.bytes();
  return total;
}

Timeline parse_timeline(std::string_view text, const std::string& source, const std::string& time_unit) {
  // Checked before any text is read, so a bad option is reported even when the header names its
  // own unit.
  if (!time_unit.empty() && seconds_per(time_unit) == 0)
    throw UsageError("--time-unit " + printable_excerpt(time_unit) + ": times are in " + timeline_time_units);
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a UTF-8 byte-order mark
  Timeline timeline;
  int line_number = 0;
  bool header_seen = false;
  std::vector<double> last;
  double last_time = 0.0;
  double seconds = 1.0;
  std::string as_read;       // how the fields were read, for the messages about a row's fields
  size_t header_fields = 0;  // the header's fields, the empty ones after its last name included
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    std::string_view line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // Moved on before the line is looked at, so that each `continue` below goes on to the next
    // line.
    at = end == std::string::npos ? text.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++line_number;
    // A blank line counts in the line number but not as a row, which is why messages give both.
    if (trim(line).empty()) continue;
    std::string where = source + " line " + std::to_string(line_number);
    if (header_seen) where += " (row " + std::to_string(timeline.row_count() + 1) + ")";
    if (!header_seen) {
      header_seen = true;
      timeline.separator = find_separator(line);
      as_read = " (fields separated by " + separator_name(timeline.separator) + ", as in the header)";
      std::vector<std::string> fields = split_fields(line, timeline.separator, where);
      header_fields = fields.size();
      // Keeps at least one field, so fields[0] exists even when the header holds only separators.
      drop_empty_tail(fields, 1);
      if (!names_time(fields[0]))
        throw BenchError(where + ": the header must start with \"time\", not \"" + printable_excerpt(fields[0]) +
                         "\" (read with " + separator_name(timeline.separator) +
                         " between fields; commas, semicolons "
                         "and tabs are understood)");
      timeline.time_unit = time_unit_of(fields[0], time_unit, where);
      if (!timeline.time_unit.empty()) seconds = seconds_per(timeline.time_unit);
      if (fields.size() < 2)
        throw BenchError(where + ": the header names no variable after \"" + printable_excerpt(fields[0]) + "\"" +
                         as_read);
      std::map<std::string, size_t> seen;
      for (size_t i = 1; i < fields.size(); ++i) {
        TimelineColumn c = column_of(fields[i], i, where);
        // Token columns are keyed by number, so a variable given once by its token and once by its
        // quantity's name is caught. The two sorts of key cannot clash, as a plain name never
        // starts with a digit or a minus.
        const std::string key = c.is_token ? std::to_string(c.token) : c.name;
        if (const auto [earlier, first] = seen.emplace(key, i); !first)
          throw BenchError(where + ": column " + std::to_string(i + 1) + " \"" + printable_excerpt(c.header) +
                           "\" names the variable that column " + std::to_string(earlier->second + 1) + " \"" +
                           printable_excerpt(timeline.columns[earlier->second - 1].header) + "\" names");
        timeline.columns.push_back(c);
      }
      // A variable whose field is empty in the first row starts at 0.
      last.assign(timeline.columns.size(), 0.0);
      timeline.values.resize(timeline.columns.size());
      continue;
    }
    std::vector<std::string> fields = split_fields(line, timeline.separator, where);
    if (std::all_of(fields.begin(), fields.end(), [](const std::string& f) { return f.empty(); })) continue;
    // Empty fields under named columns stay, as they mean that the value is unchanged; only those
    // past the last named column go.
    drop_empty_tail(fields, timeline.columns.size() + 1);
    // With the header "time,a,," and the row "1,2,3," the header had 4 fields and 2 names, and the
    // row keeps 3 fields. The 3 stands under a nameless column, which says more than a wrong field
    // count would.
    if (fields.size() > timeline.columns.size() + 1 && fields.size() <= header_fields)
      throw BenchError(where + ": column " + std::to_string(fields.size()) + " holds \"" +
                       printable_text(fields.back()) + "\" but has no name in the header");
    if (fields.size() != timeline.columns.size() + 1) {
      const bool decimal_commas = timeline.separator == ',' && fields.size() > timeline.columns.size() + 1;
      throw BenchError(where + ": " + std::to_string(fields.size()) + (fields.size() == 1 ? " field" : " fields") +
                       " where the header has " + std::to_string(timeline.columns.size() + 1) + as_read +
                       (decimal_commas ? "; numbers with decimal commas need semicolons or tabs between fields" : ""));
    }
    double time = 0;
    try {
      // Times are stored in seconds whatever the unit: 1500 under "time_ms" becomes 1.5.
      time = number_field(fields[0], timeline.separator, where + ": time") * seconds;
      for (size_t i = 0; i < timeline.columns.size(); ++i) {
        const std::string& f = fields[i + 1];
        const TimelineColumn& c = timeline.columns[i];
        // An empty field leaves last[i] alone and so repeats the value above it: 5, empty, 7 gives
        // 5, 5, 7.
        if (!f.empty()) {
          const std::string what = where + ": column \"" + printable_excerpt(c.header) + "\"";
          last[i] = c.is_token ? number_field(f, timeline.separator, what)
                               : static_cast<double>(parse_whole(f, what, INT32_MIN, INT32_MAX));
        }
      }
    } catch (const UsageError& e) {
      throw BenchError(printable_text(e.what()));
    }
    // This must come before the order check, because a NaN compares false with everything and
    // would pass it.
    if (!std::isfinite(time))
      throw BenchError(where + ": the time " + printable_excerpt(fields[0]) + " is not a finite number");
    // Equal times are allowed. The first row is exempt because last_time starts at 0 and a
    // timeline may begin at a negative time.
    if (timeline.row_count() > 0 && time < last_time)
      throw BenchError(where + ": the time " + printable_excerpt(fields[0]) + " runs backwards from the row before");
    last_time = time;
    // Nothing is appended until the whole row has been read and checked, which keeps all tracks
    // the same length.
    timeline.times.append(time);
    for (size_t i = 0; i < last.size(); ++i) timeline.values[i].append(last[i]);
  }
  if (!header_seen) throw BenchError("timeline " + source + " is empty: it needs a header row");
  if (timeline.row_count() == 0) throw BenchError("timeline " + source + " has a header but no rows");
  timeline.times.shrink();
  for (TimelineTrack& t : timeline.values) t.shrink();
  timeline.warning = millisecond_warning(timeline, source);
  return timeline;
}

Timeline read_timeline(const std::string& path, const std::string& time_unit) {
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
  // The view only borrows `bytes`, which lives until the parse returns; the fields are copied into
  // strings of their own.
  return parse_timeline(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), shown, time_unit);
}

}  // namespace bench::cli
