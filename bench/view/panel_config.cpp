#include "bench/view/panel_config.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <vector>

#include "bench/sys/bench_error.h"
#include "bench/sys/bounded_file.h"
#include "bench/sys/printable_text.h"
#include "bench/sys/trimmed.h"

namespace bench::cli {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The line without its comment: `//` or `;` and everything after.
std::string_view without_comment(std::string_view line) {
  const size_t semicolon = line.find(';');
  const size_t slashes = line.find("//");
  return line.substr(0, std::min(semicolon, slashes));
}

// The number NN of "<prefix>NN" (any case), or -1 when `name` is not of that form with exactly
// `digits` digits (0 for any number of them).
int numbered(std::string_view name, std::string_view prefix, size_t digits) {
  if (name.size() <= prefix.size() || lower(name.substr(0, prefix.size())) != prefix) return -1;
  const std::string_view number = name.substr(prefix.size());
  if (!all_digits(number) || (digits != 0 && number.size() != digits) || number.size() > 4) return -1;
  return std::stoi(std::string(number));
}

class ConfigParser {
 public:
  ConfigParser(std::string_view text, const std::string& source) : text_(text), source_(source) {
    config_.path = source;
  }

  PanelConfig parse() {
    if (text_.starts_with("\xFF\xFE") || text_.starts_with("\xFE\xFF"))
      throw BenchError(source_ + ": the file is UTF-16 text; save it as ASCII or UTF-8");
    if (text_.starts_with("\xEF\xBB\xBF")) text_.remove_prefix(3);
    size_t at = 0;
    for (int number = 1; at <= text_.size(); ++number) {
      size_t end = text_.find('\n', at);
      if (end == std::string_view::npos) end = text_.size();
      std::string_view line = text_.substr(at, end - at);
      if (line.ends_with('\r')) line.remove_suffix(1);
      line_ = number;
      read_line(line);
      at = end + 1;
    }
    if (config_.windows.empty()) throw BenchError(source_ + ": no [WindowNN] section: the panel has no window");
    for (PanelWindowConfig& w : config_.windows) {
      if (w.file.empty() && !w.size_mm)
        throw BenchError(where(w.line) + ": [Window" + two_digits(w.number) +
                         "] has neither file= nor size_mm=, so nothing gives the window its size");
      std::sort(w.gauges.begin(), w.gauges.end(), [](const auto& a, const auto& b) { return a.number < b.number; });
    }
    std::sort(config_.windows.begin(), config_.windows.end(),
              [](const auto& a, const auto& b) { return a.number < b.number; });
    return std::move(config_);
  }

 private:
  static std::string two_digits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }
  std::string where(int line) const { return source_ + ":" + std::to_string(line); }
  [[noreturn]] void fail(const std::string& what) const { throw BenchError(where(line_) + ": " + what); }

  void read_line(std::string_view raw) {
    if (raw.find('\0') != std::string_view::npos) fail("a NUL byte: this is not a text file");
    const std::string_view line = trimmed(without_comment(raw));
    if (line.empty()) return;
    if (line.front() == '[') {
      if (line.back() != ']') fail("a section header \"" + printable_text(line) + "\" without its closing \"]\"");
      start_section(trimmed(line.substr(1, line.size() - 2)));
      return;
    }
    if (window_ == nullptr) return;  // other sections, and whatever precedes the first, are not the bench's
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos)
      fail("\"" + printable_text(line) + "\" in [Window" + two_digits(window_->number) + "] is no KEY=VALUE line");
    const std::string_view key = trimmed(line.substr(0, eq));
    const std::string_view value = trimmed(line.substr(eq + 1));
    if (key.empty()) fail("\"" + printable_text(line) + "\" names no key before \"=\"");
    read_key(key, value);
  }

  void start_section(std::string_view name) {
    window_ = nullptr;
    const int number = numbered(name, "window", 0);
    if (number < 0) return;  // [Window Titles], [Views], [Default View] and the like
    if (name.size() != 8)
      fail("section [" + printable_text(name) + "]: a window's section is [WindowNN], with two digits from 00");
    for (const PanelWindowConfig& w : config_.windows)
      if (w.number == number)
        fail("[Window" + two_digits(number) + "] is given twice (first at line " + std::to_string(w.line) + ")");
    window_ = &config_.windows.emplace_back();
    window_->number = number;
    window_->line = line_;
    seen_.clear();
  }

  // A key the window may hold once; a second one is an error naming the first.
  void once(const std::string& key) {
    const auto [it, inserted] = seen_.emplace(key, line_);
    if (!inserted)
      fail(key + " is given twice in [Window" + two_digits(window_->number) + "] (first at line " +
           std::to_string(it->second) + ")");
  }

  void read_key(std::string_view key, std::string_view value) {
    const std::string name = lower(key);
    if (name == "file") {
      once(name);
      if (value.empty()) fail("file= names no bitmap");
      if (value.find_first_of("/\\") != std::string_view::npos || value == "." || value == "..")
        fail("file=" + printable_text(value) + ": name a bitmap beside the configuration file, without a folder");
      window_->file = std::string(value);
      window_->file_line = line_;
    } else if (name == "size_mm") {
      once(name);
      const std::vector<std::string_view> fields = split(value);
      if (fields.size() != 2) fail("size_mm=" + printable_text(value) + ": expected size_mm=WIDTH,HEIGHT");
      window_->size_mm =
          PanelWindowConfig::Size{whole(fields[0], "size_mm width", 1), whole(fields[1], "size_mm height", 1)};
      window_->size_line = line_;
    } else if (name == "ident") {
      once(name);
      window_->ident = std::string(value);
    } else if (const int number = numbered(key, "gauge", 0); number >= 0) {
      once("gauge" + two_digits(number));
      window_->gauges.push_back(gauge_line(number, key, value));
    } else if (name != "position" && name != "visible") {
      config_.unread_keys.push_back({std::string(key), line_});
    }
  }

  // The comma-separated fields of a value, each trimmed.
  static std::vector<std::string_view> split(std::string_view value) {
    std::vector<std::string_view> fields;
    size_t at = 0;
    while (true) {
      const size_t comma = value.find(',', at);
      fields.push_back(
          trimmed(value.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at)));
      if (comma == std::string_view::npos) return fields;
      at = comma + 1;
    }
  }

  int whole(std::string_view text, const std::string& what, int low) const {
    if (text.empty()) fail(what + " is empty");
    const bool negative = text.front() == '-';
    const std::string_view digits = negative || text.front() == '+' ? text.substr(1) : text;
    if (!all_digits(digits)) fail(what + " \"" + printable_text(text) + "\" is not a whole number");
    const size_t first = std::min(digits.find_first_not_of('0'), digits.size() - 1);
    const std::string_view significant = digits.substr(first);
    const long value = significant.size() > 6 ? max_panel_units + 1L : std::stol(std::string(significant));
    const long signed_value = negative ? -value : value;
    if (signed_value < low || signed_value > max_panel_units)
      fail(what + " " + printable_text(text) + " is outside " + std::to_string(low) + " to " +
           std::to_string(max_panel_units));
    return static_cast<int>(signed_value);
  }

  PanelGaugeLine gauge_line(int number, std::string_view key, std::string_view value) const {
    const std::string shape = std::string(key) + "=" + printable_text(value) + ": expected " + std::string(key) +
                              "=MODULE!GAUGE NAME, X, Y[, W[, H]]";
    const std::vector<std::string_view> fields = split(value);
    const std::string_view name = fields.front();
    const size_t bang = name.find('!');
    if (bang == std::string_view::npos) fail(shape + " (no \"!\" between the module and the gauge)");
    PanelGaugeLine g;
    g.number = number;
    g.line = line_;
    g.module = std::string(trimmed(name.substr(0, bang)));
    g.gauge = std::string(trimmed(name.substr(bang + 1)));
    if (g.module.empty()) fail(shape + " (no module before \"!\")");
    if (g.gauge.empty()) fail(shape + " (no gauge name after \"!\")");
    if (fields.size() < 3) fail(shape + " (" + (fields.size() == 1 ? "no X, Y" : "no Y") + ")");
    if (fields.size() > 5) fail(shape + " (" + std::to_string(fields.size() - 1) + " numbers after the name)");
    const std::string label = std::string(key) + " ";
    g.x = whole(fields[1], label + "X", -max_panel_units);
    g.y = whole(fields[2], label + "Y", -max_panel_units);
    if (fields.size() > 3) g.width = whole(fields[3], label + "W", 1);
    if (fields.size() > 4) g.height = whole(fields[4], label + "H", 1);
    return g;
  }

  std::string_view text_;
  std::string source_;
  PanelConfig config_;
  PanelWindowConfig* window_ = nullptr;  // the window section being read, if any
  std::map<std::string, int> seen_;      // keys read once in that window, with their lines
  int line_ = 0;
};

// Whether an ident makes a file name that stays in the output folder and reads the same
// everywhere: letters, digits, '_', '-' and '.', not starting with '.', at most 100 characters.
bool safe_file_stem(std::string_view ident) {
  if (ident.empty() || ident.size() > 100 || ident.front() == '.') return false;
  return std::all_of(ident.begin(), ident.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
  });
}

}  // namespace

PanelConfig parse_panel_config(std::string_view text, const std::string& source) {
  return ConfigParser(text, source).parse();
}

PanelConfig read_panel_config(const std::string& path) {
  const std::vector<uint8_t> bytes = read_regular_file(path, max_panel_config_bytes, "panel configuration");
  return parse_panel_config(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), path);
}

std::string unread_keys_note(const PanelConfig& config) {
  if (config.unread_keys.empty()) return {};
  std::string note = config.path + ": note: keys the bench does not read:";
  for (size_t i = 0; i < config.unread_keys.size(); ++i)
    note += (i ? ", " : " ") + printable_text(config.unread_keys[i].key) + " (line " +
            std::to_string(config.unread_keys[i].line) + ")";
  return note;
}

std::string window_picture_name(const PanelConfig& config, size_t window) {
  const auto fallback = [&](size_t w) {
    const int n = config.windows[w].number;
    return std::string("window") + (n < 10 ? "0" : "") + std::to_string(n);
  };
  // An ident-named picture gives way when it meets another window's name, in any case (the
  // names must differ on every file system); the fallbacks differ by number.
  std::vector<std::string> names;
  std::vector<bool> by_ident;
  for (size_t w = 0; w < config.windows.size(); ++w) {
    by_ident.push_back(safe_file_stem(config.windows[w].ident));
    names.push_back(by_ident.back() ? config.windows[w].ident : fallback(w));
  }
  for (bool changed = true; changed;) {
    std::vector<size_t> giving_way;
    for (size_t w = 0; w < names.size(); ++w)
      for (size_t other = 0; by_ident[w] && other < names.size(); ++other)
        if (other != w && lower(names[other]) == lower(names[w])) {
          giving_way.push_back(w);
          break;
        }
    for (size_t w : giving_way) {
      names[w] = fallback(w);
      by_ident[w] = false;
    }
    changed = !giving_way.empty();
  }
  return names.at(window) + ".png";
}

}  // namespace bench::cli
