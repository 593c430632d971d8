/*
 * Turns the text of a panel configuration into a checked PanelConfig and answers a few questions
 * about the result. lex_document drops blank lines and comments and passes the rest, one by one,
 * to PanelConfigReader::read, which treats each by the section it stands in. The reader keeps its
 * section, window, line number and seen keys between calls, so lines must come in file order, with
 * finish() called once after the last. A fault that one line shows is thrown as it is read, while
 * checks across the file wait for finish(). Unknown keys and settings without effect are collected
 * as notes instead of failing.
 */
#include "bench/view/panel_config.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "bench/sys/bench_error.h"
#include "bench/sys/bounded_file.h"
#include "bench/sys/printable_text.h"
#include "bench/sys/trimmed.h"
#include "bench/view/panel_document.h"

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

std::string two_digits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// The number NN of "<prefix>NN" (any case), or -1 when `name` is not of that form (at most four
// digits).
int numbered(std::string_view name, std::string_view prefix) {
  // Only `name` is lowered, so callers give the prefix in lower case. With "gauge", "Gauge07"
  // gives 7, while a bare "gauge" and "gauge7a" give -1.
  if (name.size() <= prefix.size() || lower(name.substr(0, prefix.size())) != prefix) return -1;
  const std::string_view number = name.substr(prefix.size());
  if (!all_digits(number) || number.size() > 4) return -1;
  return std::stoi(std::string(number));
}

// The comma-separated fields of a value, each trimmed; at most `most` of them, the last holding
// the rest of the value, commas and all.
std::vector<std::string_view> split(std::string_view value, size_t most = SIZE_MAX) {
  // There is at least one field even for an empty value, so callers may read the first without a
  // test. The fields are views into `value` and last only as long as its text. "10,,20" gives
  // three fields, the middle one empty.
  std::vector<std::string_view> fields;
  size_t at = 0;
  while (true) {
    // With `most` at 6, the search for commas stops once five fields are taken, so "N,1,2,3,4,a,b"
    // ends with the field "a,b".
    const size_t comma = fields.size() + 1 == most ? std::string_view::npos : value.find(',', at);
    fields.push_back(trimmed(value.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at)));
    if (comma == std::string_view::npos) return fields;
    at = comma + 1;
  }
}

// Whether a file= path stays below the configuration's folder: relative (no leading separator,
// no drive), no "." or ".." step, and a name at its end. Doubled separators count as one.
bool stays_below(std::string_view path) {
  // front() and back() need a path that is not empty, which read_window_key makes sure of before
  // it calls.
  if ((path.size() >= 2 && path[1] == ':') || path.front() == '/' || path.front() == '\\' || path.back() == '/' ||
      path.back() == '\\')
    return false;
  size_t at = 0;
  while (true) {
    const size_t end = path.find_first_of("/\\", at);
    const std::string_view step = path.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (step == "." || step == "..") return false;
    if (end == std::string_view::npos) return true;
    at = end + 1;
  }
}

constexpr const char* position_words =
    "0 upper left, 1 upper centre, 2 upper right, ... 7 bottom centre, 8 lower right";

}  // namespace

std::string PanelWindowConfig::section() const { return "[Window" + two_digits(number) + "]"; }

std::string PanelWindowConfig::name() const {
  if (!title || title->value.empty()) return section();
  return section() + " \"" + printable_excerpt(title->value, 60) + "\"";
}

// Lexing: what a line is, apart from what it means.

namespace {

// The lines of a document (panel_document.h, the one lexer of panel.cfg text, which an editor
// also keeps) as the reader takes them: blank lines and comments left out.
void lex_document(const PanelDocument& document, const std::string& source,
                  const std::function<void(const PanelConfigLine&)>& take) {
  const std::vector<PanelDocumentLine>& lines = document.lines();
  // Tested ahead of the loop because ASCII text in UTF-16 has a zero byte in each character, and
  // the NUL check below would give a less helpful message.
  if (!document.has_byte_order_mark() && !lines.empty() &&
      (lines[0].text.starts_with("\xFF\xFE") || lines[0].text.starts_with("\xFE\xFF")))
    throw BenchError(source + ": the file is UTF-16 text; save it as ASCII or UTF-8");
  for (size_t i = 0; i < lines.size(); ++i) {
    const PanelDocumentLine& raw = lines[i];
    const auto where = [&] { return source + ":" + std::to_string(i + 1) + ": "; };
    if (raw.text.find('\0') != std::string::npos) throw BenchError(where() + "a NUL byte: this is not a text file");
    PanelConfigLine l;
    l.number = static_cast<int>(i + 1);
    switch (raw.kind) {
      case PanelDocumentLine::Kind::blank:
      case PanelDocumentLine::Kind::comment: continue;
      case PanelDocumentLine::Kind::unclosed_section:
        throw BenchError(where() + "a section header \"" + printable_excerpt(raw.part(raw.content)) +
                         "\" without its closing \"]\"");
      case PanelDocumentLine::Kind::section:
        l.kind = PanelConfigLine::Kind::section;
        l.name = raw.part(raw.name);
        break;
      case PanelDocumentLine::Kind::entry:
        l.kind = PanelConfigLine::Kind::entry;
        l.name = raw.part(raw.name);
        l.value = raw.part(raw.value);
        break;
      case PanelDocumentLine::Kind::other:
        l.kind = PanelConfigLine::Kind::text;
        l.value = raw.part(raw.content);
        break;
    }
    take(l);
  }
}

}  // namespace

void lex_panel_config(std::string_view text, const std::string& source,
                      const std::function<void(const PanelConfigLine&)>& take) {
  // The temporary document lives until lex_document returns, long enough for every call of `take`
  // but no longer.
  lex_document(PanelDocument(text), source, take);
}

// Reading: what each line means.

PanelConfigReader::PanelConfigReader(const std::string& source) { config_.path = source; }

// Relies on line_, which read() sets; finish() runs after the last line and therefore builds its
// own positions.
void PanelConfigReader::fail(const std::string& what) const {
  throw BenchError(config_.path + ":" + std::to_string(line_) + ": " + what);
}

void PanelConfigReader::read(const PanelConfigLine& line) {
  // Set first, since errors, the list of seen keys and the stored values all take their line from
  // it.
  line_ = line.number;
  if (line.kind == PanelConfigLine::Kind::section) return start_section(line.name);
  if (section_ == Section::other) return;  // other sections, and whatever precedes the first, are not the bench's
  // Indexing by window_ holds here because start_section chooses Section::window only after adding
  // the window.
  const std::string in = section_ == Section::window    ? config_.windows[window_].section()
                         : section_ == Section::titles  ? "[Window Titles]"
                         : section_ == Section::colours ? "[8 Bit Colors]"
                                                        : "[Default View]";
  if (line.kind == PanelConfigLine::Kind::text)
    fail("\"" + printable_excerpt(line.value) + "\" in " + in + " is no KEY=VALUE line");
  if (line.name.empty()) fail("\"" + printable_excerpt(line.value) + "\" names no key before \"=\"");
  switch (section_) {
    case Section::window: return read_window_key(line.name, line.value);
    case Section::titles: return read_title(line.name, line.value);
    case Section::colours: return read_colour(line.name, line.value);
    case Section::default_view: return read_default_view(line.name, line.value);
    case Section::other: return;
  }
}

void PanelConfigReader::start_section(std::string_view name) {
  // Starting from `other` means that a return below for an unknown name leaves the section's lines
  // ignored. The seen keys are cleared because the same key, such as file, may occur in each
  // window.
  section_ = Section::other;
  seen_.clear();
  // Section names in any case, with any run of spaces between their words.
  std::string words;
  for (char c : lower(name))
    if (c != ' ' || (!words.empty() && words.back() != ' ')) words += c;
  if (words == "window titles") {
    section_ = Section::titles;
    return;
  }
  if (words == "8 bit colors" || words == "8 bit colours") {
    section_ = Section::colours;
    return;
  }
  if (words == "default view") {
    if (config_.default_view)
      fail("[Default View] is given twice (first at line " + std::to_string(config_.default_view->line) + ")");
    // The struct's defaults cover the full screen, so a key that is left out keeps its part of 0,0
    // and 8192 by 8192.
    config_.default_view.emplace().line = line_;
    section_ = Section::default_view;
    return;
  }
  const int number = numbered(name, "window");
  if (number < 0) return;  // [Views], [Vcockpit01] and the like
  // "window" and two digits make 8 characters, so [Window1] and [Window001] are reported here
  // instead of being passed over like an unknown section. This also keeps window numbers within 0
  // to 99.
  if (name.size() != 8)
    fail("section [" + printable_excerpt(name) + "]: a window's section is [WindowNN], with two digits from 00");
  for (const PanelWindowConfig& w : config_.windows)
    if (w.number == number) fail(w.section() + " is given twice (first at line " + std::to_string(w.line) + ")");
  // An index is kept and not a pointer, because adding a later window may move the vector's
  // elements.
  window_ = config_.windows.size();
  PanelWindowConfig& window = config_.windows.emplace_back();
  window.number = number;
  window.line = line_;
  section_ = Section::window;
}

// Callers pass the key in one normal form, in fixed case or with a two-digit number, so "File" and
// "file", or gauge3 and gauge03, count as the same key.
void PanelConfigReader::once(const std::string& key, const std::string& section) {
  for (const auto& [seen, line] : seen_)
    if (seen == key) fail(key + " is given twice in " + section + " (first at line " + std::to_string(line) + ")");
  seen_.emplace_back(key, line_);
}

// Reads a whole number with an optional sign and holds it to low..high, both included. Callers
// choose low no smaller than -high, which the handling of very long numbers below depends on.
int PanelConfigReader::whole(std::string_view text, const std::string& what, int low, int high) const {
  if (text.empty()) fail(what + " is empty");
  const bool negative = text.front() == '-';
  const std::string_view digits = negative || text.front() == '+' ? text.substr(1) : text;
  if (!all_digits(digits)) fail(what + " \"" + printable_excerpt(text) + "\" is not a whole number");
  // Leading zeros are skipped so that they do not count towards the length. For "000" nothing else
  // is found, and the minimum picks the last character, leaving "0".
  const size_t first = std::min(digits.find_first_not_of('0'), digits.size() - 1);
  const std::string_view significant = digits.substr(first);
  // Nine digits fit a long even where it has 32 bits. Anything longer becomes high + 1, which
  // fails the range check with either sign: for 0 to 255, "12345678901" counts as 256.
  const long value = significant.size() > 9 ? long{high} + 1 : std::stol(std::string(significant));
  const long signed_value = negative ? -value : value;
  if (signed_value < low || signed_value > high)
    fail(what + " " + printable_excerpt(text) + " is outside " + std::to_string(low) + " to " + std::to_string(high));
  return static_cast<int>(signed_value);
}

// Each known key goes through once(), is checked, and is stored with its line number. Since once()
// is called inside the branches, unknown keys may repeat; they are only listed in unread_keys.
void PanelConfigReader::read_window_key(std::string_view key, std::string_view value) {
  PanelWindowConfig& window = config_.windows[window_];
  const std::string name = lower(key);
  const std::string in = window.section();
  if (name == "file") {
    once(name, in);
    if (value.empty()) fail("file= names no bitmap");
    if (!stays_below(value))
      fail("file=" + printable_excerpt(value) +
           ": name a bitmap in the configuration's folder or a folder below it (such as file=art\\panel.bmp)");
    window.file = Keyed<std::string>{std::string(value), line_};
  } else if (name == "size_mm") {
    once(name, in);
    // "640" gives one field and leaves the height unset, which design_sized() later tests;
    // "640,480" gives both. "640," makes a second, empty field, and whole() then refuses it.
    const std::vector<std::string_view> fields = split(value);
    if (fields.size() > 2)
      fail("size_mm=" + printable_excerpt(value) + ": expected size_mm=WIDTH (the 1998 form) or size_mm=WIDTH,HEIGHT");
    PanelWindowConfig::SizeMm size;
    size.width = whole(fields[0], "size_mm width", 1, max_panel_units);
    if (fields.size() == 2) size.height = whole(fields[1], "size_mm height", 1, max_panel_units);
    window.size_mm = Keyed<PanelWindowConfig::SizeMm>{size, line_};
  } else if (name == "window_size_ratio") {
    once(name, in);
    const std::string text(value);
    char* end = nullptr;
    const double ratio = text.empty() ? NAN : std::strtod(text.c_str(), &end);
    // The whole text must be used up, so "1.0x" fails. strtod also accepts "inf" and "nan" and
    // overflows to infinity on "1e999", which isfinite turns away. `end` is null for an empty
    // text, so that is tested first.
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(ratio))
      fail("window_size_ratio=" + printable_excerpt(value) + ": expected a number such as 1.0");
    if (!(ratio >= min_window_size_ratio && ratio <= max_window_size_ratio))
      fail("window_size_ratio=" + printable_excerpt(value) + " is outside 1/16 to 16");
    window.size_ratio = Keyed<double>{ratio, line_};
  } else if (name == "position") {
    once(name, in);
    if (!all_digits(value) || value.size() > 2 || std::stoi(std::string(value)) > 8)
      fail("position=" + printable_excerpt(value) + ": expected a number from 0 to 8 (" + position_words + ")");
    window.position = Keyed<int>{std::stoi(std::string(value)), line_};
  } else if (name == "visible") {
    once(name, in);
    const std::string v = lower(value);
    if (v != "0" && v != "1" && v != "true" && v != "false")
      fail("visible=" + printable_excerpt(value) + ": expected 1 (shown when the panel opens) or 0 (hidden)");
    window.visible = Keyed<bool>{v == "1" || v == "true", line_};
  } else if (name == "ident") {
    once(name, in);
    if (value.empty()) fail("ident= names nothing: give a number (0 is the main window) or a word");
    PanelIdent ident{std::string(value), std::nullopt};
    // Only plain digits make a number: "007" keeps its text and has the number 7, while "-1" stays
    // a word. More than nine significant digits is an error, not a word.
    if (all_digits(value)) ident.number = whole(value, "ident", 0, 999999999);
    window.ident = Keyed<PanelIdent>{ident, line_};
  } else if (const int number = numbered(key, "gauge"); number >= 0) {
    once("gauge" + two_digits(number), in);
    window.gauges.push_back(gauge_line(number, key, value));
  } else {
    config_.unread_keys.push_back({std::string(key), line_});
  }
}

void PanelConfigReader::read_title(std::string_view key, std::string_view value) {
  const int number = numbered(key, "window");
  if (number < 0 || number > 99 || key.size() != 8) {
    config_.unread_keys.push_back({std::string(key), line_});
    return;
  }
  once("Window" + two_digits(number), "[Window Titles]");
  // Held back because [Window Titles] may stand before the windows it names; finish() joins them.
  titles_.push_back({{number, std::string(value)}, line_});
}

void PanelConfigReader::read_colour(std::string_view key, std::string_view value) {
  const int number = numbered(key, "color");
  if (number < 0 || number > 255) {
    config_.unread_keys.push_back({std::string(key), line_});
    return;
  }
  const std::string label = "color" + two_digits(number);
  once(label, "[8 Bit Colors]");
  const std::vector<std::string_view> fields = split(value);
  if (fields.size() != 3) fail(label + "=" + printable_excerpt(value) + ": expected " + label + "=RED, GREEN, BLUE");
  PanelColour c;
  c.number = number;
  c.red = static_cast<uint8_t>(whole(fields[0], label + " red", 0, 255));
  c.green = static_cast<uint8_t>(whole(fields[1], label + " green", 0, 255));
  c.blue = static_cast<uint8_t>(whole(fields[2], label + " blue", 0, 255));
  c.line = line_;
  config_.colours.push_back(c);
}

void PanelConfigReader::read_default_view(std::string_view key, std::string_view value) {
  DefaultView& view = *config_.default_view;
  const std::string name = lower(key);
  Keyed<int>* field = name == "x"        ? &view.x
                      : name == "y"      ? &view.y
                      : name == "size_x" ? &view.width
                      : name == "size_y" ? &view.height
                                         : nullptr;
  if (!field) {
    config_.unread_keys.push_back({std::string(key), line_});
    return;
  }
  once(name, "[Default View]");
  *field = Keyed<int>{whole(value, std::string(key), 0, default_view_units), line_};
}

// Splits off the name, then reads the numbers in order. "gauge03=Dravel!SDK.FUEL, 10, 20, 100, 50,
// a,b" gives module Dravel, gauge SDK.FUEL, x 10, y 20, a box of 100 x 50 and the parameter "a,b".
PanelGaugeLine PanelConfigReader::gauge_line(int number, std::string_view key, std::string_view value) const {
  const std::string shape = std::string(key) + "=" + printable_excerpt(value) + ": expected " + std::string(key) +
                            "=GAUGE NAME, X, Y[, W[, H]] or " + std::string(key) +
                            "=MODULE!GAUGE NAME, X, Y[, W[, H[, PARAMETER]]]";
  // The name, four numbers, and the rest of the line as the later hosts' parameter.
  const std::vector<std::string_view> fields = split(value, 6);
  const std::string_view name = fields.front();
  PanelGaugeLine g;
  g.number = number;
  g.line = line_;
  if (const size_t bang = name.find('!'); bang != std::string_view::npos) {
    g.module = std::string(trimmed(name.substr(0, bang)));
    g.gauge = std::string(trimmed(name.substr(bang + 1)));
    if (g.module.empty()) fail(shape + " (no module before \"!\")");
    if (g.gauge.empty()) fail(shape + " (no gauge name after \"!\")");
  } else {
    g.gauge = std::string(name);
    if (g.gauge.empty()) fail(shape + " (no gauge named)");
  }
  if (fields.size() < 3) fail(shape + " (" + (fields.size() == 1 ? "no X, Y" : "no Y") + ")");
  const std::string label = std::string(key) + " ";
  // Positions may be negative, sizes start at 1. An empty field is an error in whole(), so a line
  // cannot give H and leave out W.
  g.x = whole(fields[1], label + "X", -max_panel_units, max_panel_units);
  g.y = whole(fields[2], label + "Y", -max_panel_units, max_panel_units);
  if (fields.size() > 3) g.width = whole(fields[3], label + "W", 1, max_panel_units);
  if (fields.size() > 4) g.height = whole(fields[4], label + "H", 1, max_panel_units);
  if (fields.size() > 5) g.parameter = std::string(fields[5]);
  return g;
}

// Joins titles to windows, checks that each window has a size, then sorts. It moves the result out
// of the reader, which must not be used afterwards.
PanelConfig PanelConfigReader::finish() {
  if (config_.windows.empty()) throw BenchError(config_.path + ": no [WindowNN] section: the panel has no window");
  for (auto& [number_title, line] : titles_) {
    // Named, not a structured binding: clang 14, which the fuzz build uses, cannot capture one.
    const int number = number_title.first;
    const std::string& title = number_title.second;
    const auto window = std::find_if(config_.windows.begin(), config_.windows.end(),
                                     [&](const PanelWindowConfig& w) { return w.number == number; });
    if (window == config_.windows.end())
      config_.remarks.push_back({"[Window Titles] names Window" + two_digits(number) +
                                     ", but the panel has no [Window" + two_digits(number) + "]",
                                 line});
    else
      window->title = Keyed<std::string>{title, line};
  }
  for (PanelWindowConfig& w : config_.windows) {
    const std::string at = config_.path + ":" + std::to_string(w.line) + ": ";
    // Two checks in this order: the first makes sure size_mm exists when there is no file=, so the
    // second may read its line. What remains is a bitmap, a size W,H, or both.
    if (!w.file && !w.size_mm)
      throw BenchError(at + w.section() + " has neither file= nor size_mm=, so nothing gives the window its size");
    if (!w.file && !w.design_sized())
      throw BenchError(config_.path + ":" + std::to_string(w.size_mm->line) +
                       ": size_mm=" + std::to_string(w.size_mm->value.width) + " sizes " + w.section() +
                       " against the main window, and its picture is its background's: name one with file=, or "
                       "give a design size, size_mm=WIDTH,HEIGHT");
    // once() has ruled out equal gauge numbers within a window, so the unstable sort has one
    // possible result. layout_warnings takes this order as the drawing order.
    std::sort(w.gauges.begin(), w.gauges.end(), [](const auto& a, const auto& b) { return a.number < b.number; });
    for (const PanelGaugeLine& g : w.gauges)
      if (g.parameter)
        config_.remarks.push_back({"gauge" + two_digits(g.number) + "'s parameter \"" +
                                       printable_excerpt(*g.parameter, 60) +
                                       "\" is what later hosts pass to the gauge; the bench's gauges take none",
                                   g.line});
  }
  std::sort(config_.windows.begin(), config_.windows.end(),
            [](const auto& a, const auto& b) { return a.number < b.number; });
  std::sort(config_.colours.begin(), config_.colours.end(),
            [](const auto& a, const auto& b) { return a.number < b.number; });
  std::stable_sort(config_.remarks.begin(), config_.remarks.end(),
                   [](const auto& a, const auto& b) { return a.line < b.line; });
  return std::move(config_);
}

namespace {

// Whether an ident makes a file name that stays in the output folder and reads the same
// everywhere: letters, digits, '_', '-' and '.', not starting with '.', at most 100 characters.
bool safe_file_stem(std::string_view ident) {
  // The empty string has to fail: window_picture_name passes it for a window with no ident or a
  // numeric one.
  if (ident.empty() || ident.size() > 100 || ident.front() == '.') return false;
  return std::all_of(ident.begin(), ident.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
  });
}

}  // namespace

PanelConfig parse_panel_config(std::string_view text, const std::string& source) {
  return parse_panel_document(PanelDocument(text), source);
}

PanelConfig parse_panel_document(const PanelDocument& document, const std::string& source) {
  // Lexing and reading alternate line by line, so among faults of single lines the first in the
  // file is reported, whichever step finds it.
  PanelConfigReader reader(source);
  lex_document(document, source, [&](const PanelConfigLine& line) { reader.read(line); });
  return reader.finish();
}

PanelConfig read_panel_config(const std::string& path) {
  const std::vector<uint8_t> bytes = read_regular_file(path, max_panel_config_bytes, "panel configuration");
  // The view borrows `bytes`, which lives through the parse. The path doubles as the source name,
  // and describe_panel later takes the configuration's folder from it.
  return parse_panel_config(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), path);
}

std::string unread_keys_note(const PanelConfig& config) {
  if (config.unread_keys.empty()) return {};
  // A file of a thousand unknown keys still makes one short line.
  constexpr size_t listed = 12;
  std::string note = config.path + ": note: keys the bench does not read:";
  for (size_t i = 0; i < config.unread_keys.size() && i < listed; ++i)
    note += (i ? ", " : " ") + printable_excerpt(config.unread_keys[i].key, 40) + " (line " +
            std::to_string(config.unread_keys[i].line) + ")";
  if (config.unread_keys.size() > listed)
    note += ", and " + std::to_string(config.unread_keys.size() - listed) + " more";
  return note;
}

// The names of all windows are worked out on each call, because whether one window keeps its ident
// depends on the others.
std::string window_picture_name(const PanelConfig& config, size_t window) {
  const auto fallback = [&](size_t w) { return "window" + two_digits(config.windows[w].number); };
  // A word names the picture; a number is the host's, and the window's own number reads better.
  const auto ident = [&](size_t w) {
    const auto& id = config.windows[w].ident;
    return id && !id->value.number ? id->value.text : std::string();
  };
  // An ident-named picture gives way when it meets another window's name, in any case (the
  // names must differ on every file system); the fallbacks differ by number.
  std::vector<std::string> names;
  std::vector<bool> by_ident;
  for (size_t w = 0; w < config.windows.size(); ++w) {
    by_ident.push_back(safe_file_stem(ident(w)));
    names.push_back(by_ident.back() ? ident(w) : fallback(w));
  }
  // Passes repeat until no name changes. All clashes of a pass are collected before any name is
  // replaced, so ENGINES and engines both give way, not just the later one. Another pass is needed
  // since a fallback such as window01 may equal a third window's ident. Each pass that changes
  // something takes at least one ident out for good, so the loop ends.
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

size_t main_window(const PanelConfig& config) {
  for (size_t w = 0; w < config.windows.size(); ++w) {
    const auto& ident = config.windows[w].ident;
    // A missing number compares unequal to 0, so a word is judged by its text alone. "00" counts
    // as 0 as well. When several windows match, the first in the list wins.
    if (ident && (ident->value.number == 0 || lower(ident->value.text) == "main_panel")) return w;
  }
  return 0;
}

}  // namespace bench::cli
