/*
 * Edits a configuration text in place, so that a change touches the characters it concerns and
 * comments, spacing and line ends elsewhere stay as they were. The constructor cuts the bytes into
 * lines and lexes each into spans of its own text; text() joins them again. Edits replace or
 * insert characters at those spans, then lex the line anew and, where headers or line positions
 * may have moved, rebuild the section index. Line and section numbers obtained before an insertion
 * or a removal can therefore be stale after it. PanelFile reads the file and saves a whole text
 * back, comparing the disk with what it last read.
 */
#include "bench/view/panel_document.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>

#include "bench/sys/bench_error.h"
#include "bench/sys/bounded_file.h"
#include "bench/sys/file_name.h"
#include "bench/sys/printable_text.h"
#include "bench/sys/replace_file.h"
#include "bench/view/panel_config.h"

namespace bench::cli {

namespace {

// Kept out of the first line's text, where it would stand before a "[" and hide a section header
// from lex().
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// The cast to unsigned char matters: std::tolower is undefined for the negative values a plain
// char can have for bytes above 127.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The span of `text`'s part from `at` to `end` without the spaces and tabs at its ends; an empty
// part stands where its text would start.
TextSpan trimmed_span(std::string_view text, size_t at, size_t end) {
  while (at < end && is_blank(text[at])) ++at;
  while (end > at && is_blank(text[end - 1])) --end;
  return {at, end - at};
}

// Splits a line into its parts, as the configuration reader takes them: the comment starts at the
// first ";" or "//", wherever it stands.
void lex(PanelDocumentLine& line) {
  // All spans are offsets into the full text, not into the content. For "gauge00 = m!g, 5 ; left"
  // the comment is at 17 with size 6, the content at 0 with size 16, the name at 0 with size 7 and
  // the value at 10 with size 6.
  const std::string_view text = line.text;
  // A search that finds nothing gives npos, the largest size_t, so the minimum with the text's
  // size leaves an empty comment at the line's end.
  const size_t comment = std::min(std::min(text.find(';'), text.find("//")), text.size());
  line.comment = {comment, text.size() - comment};
  line.content = trimmed_span(text, 0, comment);
  // Lines are lexed again after edits, so both spans are reset first; kinds without a name or
  // value would otherwise keep offsets into the old text.
  line.name = line.value = {line.content.at, 0};
  const std::string_view content = line.part(line.content);
  if (content.empty()) {
    line.kind = line.comment.size ? PanelDocumentLine::Kind::comment : PanelDocumentLine::Kind::blank;
  } else if (content.front() == '[') {
    // The bracket is tested before "=", so "[a=b]" is a section and "[a=b" an unclosed one, not an
    // entry.
    if (content.size() < 2 || content.back() != ']') {
      line.kind = PanelDocumentLine::Kind::unclosed_section;
    } else {
      line.kind = PanelDocumentLine::Kind::section;
      line.name = trimmed_span(text, line.content.at + 1, line.content.end() - 1);
    }
  } else if (const size_t eq = content.find('='); eq != std::string_view::npos) {
    line.kind = PanelDocumentLine::Kind::entry;
    // Only the first "=" divides the entry: "a=b=c" has the name "a" and the value "b=c". The
    // position eq counts from the content's start, hence the added content.at.
    line.name = trimmed_span(text, line.content.at, line.content.at + eq);
    line.value = trimmed_span(text, line.content.at + eq + 1, line.content.end());
  } else {
    line.kind = PanelDocumentLine::Kind::other;
  }
}

// Refuses text that would not read back as written where it goes (`what` names the place).
void check_writable(std::string_view text, const std::string& what, std::string_view forbidden = {}) {
  // Throws, so the checks below need no return after calling it.
  const auto refuse = [&](const std::string& why) {
    throw BenchError(what + " \"" + printable_text(text) + "\" cannot be written: " + why);
  };
  for (const char c : text)
    if (c == '\n' || c == '\r' || c == '\0') refuse("it holds a line end or a NUL");
  if (text.find(';') != std::string_view::npos || text.find("//") != std::string_view::npos)
    refuse("\";\" and \"//\" start a comment");
  // trimmed_span() would drop these when the line is next lexed, so the value read back would
  // differ from the one given.
  if (!text.empty() && (is_blank(text.front()) || is_blank(text.back()))) refuse("spaces at its ends are not kept");
  for (const char c : forbidden)
    if (text.find(c) != std::string_view::npos) refuse(std::string("it holds \"") + c + "\"");
}

}  // namespace

// Only "\n" divides lines; a "\r" in the middle of a line stays in its text. Each byte ends up in
// the mark, a text or an ending, so text() gives an unedited document back byte for byte. Bytes
// that end in "\n" get no empty line after it, and empty input gives no lines at all.
PanelDocument::PanelDocument(std::string_view bytes) {
  if (bytes.starts_with(byte_order_mark)) {
    byte_order_mark_ = true;
    bytes.remove_prefix(byte_order_mark.size());
  }
  size_t at = 0;
  while (at < bytes.size()) {
    const size_t newline = bytes.find('\n', at);
    PanelDocumentLine& line = lines_.emplace_back();
    if (newline == std::string_view::npos) {
      // A last line without "\n" may still end in "\r", which the reader takes off as a line end.
      line.text = std::string(bytes.substr(at));
      if (line.text.ends_with('\r')) {
        line.text.pop_back();
        line.ending = "\r";
      }
      at = bytes.size();
    } else {
      line.text = std::string(bytes.substr(at, newline - at));
      line.ending = "\n";
      if (line.text.ends_with('\r')) {
        line.text.pop_back();
        line.ending = "\r\n";
      }
      at = newline + 1;
    }
    lex(line);
  }
  // Needs the kinds that lex() has just set on the lines.
  index_sections();
}

std::string PanelDocument::text() const {
  std::string out(byte_order_mark_ ? byte_order_mark : "");
  for (const PanelDocumentLine& line : lines_) out += line.text + line.ending;
  return out;
}

// Rebuilds the sections and each line's section number from the line kinds. A section runs from
// its header up to, but not including, the next header. Lines above the first header get -1, and
// an unclosed header starts no section, so its line belongs to the section before it.
void PanelDocument::index_sections() {
  sections_.clear();
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind == PanelDocumentLine::Kind::section) {
      if (!sections_.empty()) sections_.back().end = i;
      // The end is provisional: it holds for the last section and is cut back when another header
      // follows.
      sections_.push_back({i, lines_.size()});
    }
    lines_[i].section = static_cast<int>(sections_.size()) - 1;
  }
}

// The result is a view into the header line's text, so copy it before editing the document. A
// section number out of range throws std::out_of_range.
std::string_view PanelDocument::section_name(size_t section) const {
  const PanelDocumentLine& header = lines_.at(sections_.at(section).header);
  return header.part(header.name);
}

// Case is ignored, and of several sections with one name the first is found.
std::optional<size_t> PanelDocument::find_section(std::string_view name) const {
  for (size_t s = 0; s < sections_.size(); ++s)
    if (lower(section_name(s)) == lower(name)) return s;
  return std::nullopt;
}

// Case is ignored, and the first of repeated keys wins, so set_entry() changes that one and leaves
// the later ones alone.
std::optional<size_t> PanelDocument::find_entry(size_t section, std::string_view key) const {
  const Section& s = sections_.at(section);
  for (size_t i = s.header + 1; i < s.end; ++i)
    if (lines_[i].kind == PanelDocumentLine::Kind::entry && lower(lines_[i].part(lines_[i].name)) == lower(key))
      return i;
  return std::nullopt;
}

// Splits the value at its commas, each field trimmed. There is always at least one field: an empty
// value gives one empty field, and "a," gives "a" and an empty one. set_field() and
// remove_fields_from() rely on this when they take the last span.
std::vector<TextSpan> PanelDocument::fields(size_t line) const {
  const PanelDocumentLine& l = entry_line(line, "fields");
  std::vector<TextSpan> out;
  size_t at = l.value.at;
  while (true) {
    const size_t comma = l.text.find(',', at);
    // The search runs over the whole text, so a comma in the comment after the value has to be
    // told apart from one within it.
    if (comma == std::string::npos || comma >= l.value.end()) {
      out.push_back(trimmed_span(l.text, at, l.value.end()));
      return out;
    }
    out.push_back(trimmed_span(l.text, at, comma));
    at = comma + 1;
  }
}

// The ending most lines have, for a new line with no neighbour to copy from. A tie, as in an empty
// document, gives "\r\n"; a lone "\r" is not counted.
std::string PanelDocument::usual_ending() const {
  size_t crlf = 0, lf = 0;
  for (const PanelDocumentLine& line : lines_) {
    if (line.ending == "\r\n") ++crlf;
    if (line.ending == "\n") ++lf;
  }
  return lf > crlf ? "\n" : "\r\n";
}

// The guard of the edits that need a value: it checks the range before the kind. Line numbers
// count from 0 in the code and from 1 in the messages, and edit names the operation for them.
const PanelDocumentLine& PanelDocument::entry_line(size_t line, const char* edit) const {
  if (line >= lines_.size())
    throw BenchError(std::string(edit) + ": no line " + std::to_string(line + 1) + " (the file has " +
                     std::to_string(lines_.size()) + ")");
  if (lines_[line].kind != PanelDocumentLine::Kind::entry)
    throw BenchError(std::string(edit) + ": line " + std::to_string(line + 1) + " is no KEY=VALUE line");
  return lines_[line];
}

// Spans of the line go stale with any change of its text, so each edit of a line ends here. The
// line count is unchanged, so the section index needs rebuilding only when the line became a
// header or stopped being one.
void PanelDocument::relex(size_t line) {
  const PanelDocumentLine::Kind before = lines_[line].kind;
  lex(lines_[line]);
  if ((before == PanelDocumentLine::Kind::section) != (lines_[line].kind == PanelDocumentLine::Kind::section))
    index_sections();
}

void PanelDocument::set_value(size_t line, std::string_view value) {
  entry_line(line, "set a value");
  PanelDocumentLine& l = lines_[line];
  // Checked before the text is touched, so that a refused value leaves the document unchanged.
  check_writable(value, std::string(l.part(l.name)) + "'s value");
  l.text.replace(l.value.at, l.value.size, value);
  relex(line);
}

// Fields count from 0. One past the last is added, with empty fields filling the gap: setting
// field 5 of "m!g, 10, 20" to "x" gives "m!g, 10, 20, , , x". The comma is forbidden in the text
// because it would split it into two fields.
void PanelDocument::set_field(size_t line, size_t field, std::string_view text) {
  const std::vector<TextSpan> spans = fields(line);
  PanelDocumentLine& l = lines_[line];
  check_writable(text, std::string(l.part(l.name)) + "'s field " + std::to_string(field + 1), ",");
  if (field < spans.size()) {
    l.text.replace(spans[field].at, spans[field].size, text);
  } else {
    // The separator last used: the text from the end of one field to the start of the next.
    std::string separator = ", ";
    if (spans.size() >= 2) {
      const TextSpan& a = spans[spans.size() - 2];
      separator = l.text.substr(a.end(), spans.back().at - a.end());
    }
    std::string added;
    for (size_t f = spans.size(); f <= field; ++f) added += separator + (f == field ? std::string(text) : "");
    l.text.insert(spans.back().end(), added);
  }
  relex(line);
}

// Drops the given field and those after it, together with the separator before it: from field 1,
// "a, b, c" becomes "a". A comment behind the value stays. A field past the last is no error and
// changes nothing.
void PanelDocument::remove_fields_from(size_t line, size_t field) {
  const std::vector<TextSpan> spans = fields(line);
  if (field == 0) throw BenchError("remove fields: a value keeps its first field");
  if (field >= spans.size()) return;
  PanelDocumentLine& l = lines_[line];
  const size_t from = spans[field - 1].end();
  l.text.erase(from, spans.back().end() - from);
  relex(line);
}

// Puts a line in front of line at, which may be lines_.size() to append. The text must already be
// checked and hold no line end. The ending follows the neighbours, so that a file without a final
// line end still has none after an append.
void PanelDocument::insert_line(size_t at, std::string text) {
  PanelDocumentLine line;
  line.text = std::move(text);
  if (at > 0 && (lines_[at - 1].ending.empty() || lines_[at - 1].ending == "\r")) {
    // After the last line, which had no "\n": it gets one, and the new line is the one without.
    lines_[at - 1].ending = lines_[at - 1].ending.empty() ? usual_ending() : "\r\n";
  } else {
    // The end of the line it follows (or precedes, at the top).
    const std::string neighbour = at > 0 ? lines_[at - 1].ending : at < lines_.size() ? lines_[at].ending : "";
    line.ending = neighbour.ends_with('\n') ? neighbour : usual_ending();
  }
  lex(line);
  lines_.insert(lines_.begin() + static_cast<ptrdiff_t>(at), std::move(line));
  // Needed for any kind of line, since the insertion moves the headers and section ends below it.
  index_sections();
}

namespace {

// How an entry spaces its "=": the text between its key and "=", and between "=" and its value.
struct EntryStyle {
  std::string indent, before_equals, after_equals;
};

// Takes an entry only, as it relies on the "=" after the name. For "  size = 5" it gives an indent
// of two spaces and one space on each side of "=".
EntryStyle style_of(const PanelDocumentLine& l) {
  const size_t eq = l.text.find('=', l.name.end());
  return {l.text.substr(0, l.name.at), l.text.substr(l.name.end(), eq - l.name.end()),
          l.text.substr(eq + 1, l.value.at - eq - 1)};
}

// The key written in the case of the keys beside it, where they all agree on one.
std::string key_in_case(std::string_view key, const std::vector<std::string_view>& others) {
  // Beside "FILE" and "SIZE_MM", "visible" becomes "VISIBLE". With no other keys both flags are
  // false, with keys that have no letters both stay true, and with mixed case both are cleared; in
  // all three cases the key is left as given.
  bool all_upper = !others.empty(), all_lower = !others.empty();
  for (std::string_view other : others)
    for (const char c : other) {
      if (std::islower(static_cast<unsigned char>(c))) all_upper = false;
      if (std::isupper(static_cast<unsigned char>(c))) all_lower = false;
    }
  std::string out(key);
  if (all_upper && !all_lower)
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (all_lower && !all_upper)
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// Adds without looking for the same key already there; set_entry() does that first. Both texts are
// checked before the document changes. Returns the new entry's line.
size_t PanelDocument::add_entry(size_t section, std::string_view key, std::string_view value) {
  const Section s = sections_.at(section);
  // An "=" in the key would end it early, and a "[" at its start would make the line a header.
  check_writable(key, "the key", "=[");
  if (key.empty()) throw BenchError("an entry needs a key");
  check_writable(value, std::string(key) + "'s value");
  std::optional<size_t> last;
  std::vector<std::string_view> keys;
  for (size_t i = s.header + 1; i < s.end; ++i)
    if (lines_[i].kind == PanelDocumentLine::Kind::entry) {
      last = i;
      keys.push_back(lines_[i].part(lines_[i].name));
    }
  EntryStyle style;
  if (last) {
    style = style_of(lines_[*last]);
  } else {
    // A section without entries takes the spacing of the document's first entry.
    for (const PanelDocumentLine& l : lines_)
      if (l.kind == PanelDocumentLine::Kind::entry) {
        style = style_of(l);
        // The indent belongs to another section's lines, so only the spacing around "=" is
        // borrowed.
        style.indent.clear();
        break;
      }
  }
  // Directly under the last entry, so blank lines and comments that close the section stay below
  // the new one.
  const size_t at = last ? *last + 1 : s.header + 1;
  insert_line(
      at, style.indent + key_in_case(key, keys) + style.before_equals + "=" + style.after_equals + std::string(value));
  return at;
}

size_t PanelDocument::set_entry(size_t section, std::string_view key, std::string_view value) {
  if (const auto line = find_entry(section, key)) {
    set_value(*line, value);
    return *line;
  }
  return add_entry(section, key, value);
}

// Takes "gauge" in any case followed by one to four digits: "Gauge07" is 7, while "gauge" and
// "gauge1a" give nothing. The limit of four digits also keeps the sum far from overflowing an int.
std::optional<int> PanelDocument::gauge_number(std::string_view key) {
  constexpr std::string_view prefix = "gauge";
  if (key.size() <= prefix.size() || key.size() > prefix.size() + 4 || lower(key.substr(0, prefix.size())) != prefix)
    return std::nullopt;
  int number = 0;
  for (const char c : key.substr(prefix.size())) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  return number;
}

size_t PanelDocument::add_gauge_line(size_t section, const std::vector<std::string>& fields) {
  if (fields.empty()) throw BenchError("a gauge line needs its gauge's name");
  for (size_t f = 0; f < fields.size(); ++f)
    check_writable(fields[f], "the gauge line's field " + std::to_string(f + 1), f == 0 ? "," : ",=");
  const Section s = sections_.at(section);
  // The template: the section's last gauge line, else the document's last, else none.
  std::optional<size_t> last_here, last_anywhere;
  // Starts at -1 so that the first gauge line of a section gets number 0. Gaps are not filled:
  // after gauge00 and gauge03 comes gauge04.
  int highest = -1;
  for (size_t i = 0; i < lines_.size(); ++i) {
    const PanelDocumentLine& l = lines_[i];
    if (l.kind != PanelDocumentLine::Kind::entry) continue;
    const auto number = gauge_number(l.part(l.name));
    if (!number) continue;
    last_anywhere = i;
    if (i > s.header && i < s.end) {
      last_here = i;
      highest = std::max(highest, *number);
    }
  }
  const std::optional<size_t> model = last_here ? last_here : last_anywhere;
  std::string prefix = "gauge", indent, before_equals, after_equals;
  size_t digits = 2;
  std::vector<std::string> separators;  // after each field of the model
  if (model) {
    const PanelDocumentLine& l = lines_[*model];
    const EntryStyle style = style_of(l);
    indent = style.indent;
    before_equals = style.before_equals;
    after_equals = style.after_equals;
    const std::string_view key = l.part(l.name);
    prefix = std::string(key.substr(0, 5));
    // The model's digit count is a minimum width: after "gauge07" the next is "gauge08", and after
    // "gauge9" it is "gauge10".
    digits = key.size() - 5;
    // The parameter hides the method of the same name, hence this->.
    const std::vector<TextSpan> spans = this->fields(*model);
    for (size_t f = 0; f + 1 < spans.size(); ++f)
      separators.push_back(l.text.substr(spans[f].end(), spans[f + 1].at - spans[f].end()));
  } else {
    for (size_t i = s.header + 1; i < s.end; ++i)
      if (lines_[i].kind == PanelDocumentLine::Kind::entry) {
        // There is no break, so the section's last entry sets the style.
        const EntryStyle style = style_of(lines_[i]);
        indent = style.indent;
        before_equals = style.before_equals;
        after_equals = style.after_equals;
      }
  }
  // Keeps the index below valid when there is no model or the model has a single field. The last
  // separator serves all further fields: after a model "m!g, 5,6", the fields a, b, c and d are
  // written "a, b,c,d".
  if (separators.empty()) separators.push_back(", ");
  std::string number = std::to_string(highest + 1);
  if (number.size() < digits) number.insert(0, digits - number.size(), '0');
  std::string text = indent + prefix + number + before_equals + "=" + after_equals;
  for (size_t f = 0; f < fields.size(); ++f)
    text += (f ? separators[std::min(f - 1, separators.size() - 1)] : "") + fields[f];
  // Under the last gauge line, else the last entry, else the header.
  size_t at = s.header + 1;
  if (last_here) {
    at = *last_here + 1;
  } else {
    for (size_t i = s.header + 1; i < s.end; ++i)
      if (lines_[i].kind == PanelDocumentLine::Kind::entry) at = i + 1;
  }
  insert_line(at, std::move(text));
  return at;
}

// Returns the new section's number, which is the one that before had; that section and those after
// it move up by one. A name already in use is not refused.
size_t PanelDocument::add_section(std::string_view name, std::optional<size_t> before) {
  check_writable(name, "the section's name", "[]");
  if (name.empty()) throw BenchError("a section needs a name");
  const std::string header = "[" + std::string(name) + "]";
  if (before) {
    // Taken before the insertions, which rebuild sections_ and move the old header down.
    const size_t at = sections_.at(*before).header;
    insert_line(at, header);
    insert_line(at + 1, "");
    return static_cast<size_t>(lines_[at].section);
  }
  // At the end, after a blank line when the last line is not one.
  if (!lines_.empty() && lines_.back().kind != PanelDocumentLine::Kind::blank) insert_line(lines_.size(), "");
  insert_line(lines_.size(), header);
  return sections_.size() - 1;
}

// The line goes with its ending, and the numbers of the lines after it drop by one. Any kind may
// be removed; without its header, a section's lines fall to the section above.
void PanelDocument::remove_line(size_t line) {
  if (line >= lines_.size()) throw BenchError("remove a line: no line " + std::to_string(line + 1));
  lines_.erase(lines_.begin() + static_cast<ptrdiff_t>(line));
  index_sections();
}

namespace {

std::string in_quotes(const std::string& path) { return "\"" + printable_text(path) + "\""; }

// The file a path leads to, its links followed (the name itself when it is not there).
std::string followed(const std::string& path) {
  char resolved[PATH_MAX];
  // A null buffer is not used, so nothing has to be freed; resolved must hold PATH_MAX bytes.
  if (::realpath(path.c_str(), resolved)) return resolved;
  return path;
}

// Why a write into a folder failed, in words a user acts on.
std::string write_failure(const std::string& path, int error) {
  if (error == EACCES || error == EPERM) return in_quotes(folder_of(path)) + " is read-only for this user";
  if (error == EROFS) return in_quotes(folder_of(path)) + " is on a read-only file system";
  if (error == ENOSPC || error == EDQUOT) return "the disk is full";
  return std::strerror(error);
}

// Writes `bytes` as the file at `path` (which is not followed, if it is a link), atomically.
void write_whole(const std::string& path, std::string_view bytes, mode_t mode) {
  // replace_file() reports failure as an errno value, with 0 for success, and it becomes a
  // BenchError here so that save() has one kind of failure to catch.
  if (const int error = replace_file(path, bytes, mode); error != 0)
    throw BenchError("cannot write " + in_quotes(path) + ": " + write_failure(path, error));
}

std::string read_config_bytes(const std::string& path) {
  const std::vector<uint8_t> bytes = read_regular_file(path, max_panel_config_bytes, "panel configuration");
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

// The bytes are read through path_, as the parameter has been moved from; path_ must therefore be
// declared before loaded_, since members are initialised in that order.
PanelFile::PanelFile(std::string path) : path_(std::move(path)), loaded_(read_config_bytes(path_)) {}

// If the read throws, loaded_ keeps the earlier bytes.
void PanelFile::reload() { loaded_ = read_config_bytes(path_); }

// Reports its outcome instead of throwing BenchError. The order is: see whether the file is there,
// compare its bytes with loaded_, check that it may be written, then write the backup and the
// file. over_changes skips the objections to a changed or vanished file, but not the one to a
// read-only file.
PanelSaveOutcome PanelFile::save(std::string_view text, bool over_changes) {
  using Result = PanelSaveOutcome::Result;
  // Holds the bytes on disk, first for the comparison and then as the backup's content.
  std::string now;
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0) {
    if (!over_changes)
      return {Result::changed_on_disk, in_quotes(path_) + " is gone since it was read (" + std::strerror(errno) + ")"};
  } else {
    try {
      now = read_config_bytes(path_);
    } catch (const BenchError& e) {
      return {Result::refused, e.what()};
    }
    if (now != loaded_ && !over_changes)
      return {Result::changed_on_disk, in_quotes(path_) + " has changed on disk since it was read"};
    // A file its user marked read-only stays as it is, whoever runs the bench.
    if ((st.st_mode & 0222) == 0 || ::access(path_.c_str(), W_OK) != 0)
      return {Result::refused, in_quotes(path_) + " is read-only"};
  }
  // st starts zeroed and an existing file has its type bits set in st_mode, so zero means that
  // stat found no file.
  const bool existed = st.st_mode != 0;
  const mode_t mode = existed ? st.st_mode & 07777 : 0644;
  try {
    // The backup goes first: if it fails, the exception leaves the configuration file untouched.
    if (existed) write_whole(backup_path(), now, mode);
    // The link is followed because replacing the link's own path would put a plain file there and
    // leave the link's target with the old text.
    write_whole(followed(path_), text, mode);
  } catch (const BenchError& e) {
    return {Result::refused, e.what()};
  }
  // Only after both writes succeed, so that the next save compares with what this one wrote; after
  // a refusal the earlier bytes stay the reference.
  loaded_ = std::string(text);
  return {Result::saved, "saved " + in_quotes(path_) +
                             (existed ? ", the previous file kept as " + in_quotes(backup_path()) : std::string())};
}

}  // namespace bench::cli
