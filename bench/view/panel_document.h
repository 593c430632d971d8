#pragma once
// A panel configuration's text as its author wrote it, every byte kept: the byte-order mark, each
// line's end (CRLF or LF, line by line), comments after `//` or `;`, blank lines, the case of
// sections and keys, the spacing around `=` and after commas, and sections and keys the bench
// does not know. Each line is split into its parts (a section's name, an entry's key and value,
// its comment) as spans of its own text, the way the configuration reader takes them, so that an
// editor can change one value, one field of a gauge line, or add or remove a line, and every
// other byte stays as it was. Without an edit, text() gives back the very bytes read.
//
// PanelFile holds a document read from a file and saves it: the file's previous bytes kept as
// FILE.bak, the file replaced atomically, and a save refused when the file changed on disk since
// it was read.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bench::cli {

// A part of a line's text: its first byte and its length.
struct TextSpan {
  size_t at = 0, size = 0;
  size_t end() const { return at + size; }
};

struct PanelDocumentLine {
  enum class Kind {
    blank,             // nothing but spaces and tabs
    comment,           // only a comment
    section,           // [NAME]
    unclosed_section,  // starts with "[" but does not end with "]"
    entry,             // KEY=VALUE (the key may be empty)
    other,             // text without "=" outside brackets
  };
  std::string text;    // the line's bytes, without its end (the byte-order mark is the document's)
  std::string ending;  // "\r\n" or "\n"; for the last line also "\r", or "" for none
  Kind kind = Kind::blank;
  TextSpan content;  // the text before the comment, without the spaces and tabs at its ends
  TextSpan name;     // a section's name between its brackets, or an entry's key; trimmed
  TextSpan value;    // an entry's value up to its comment; trimmed
  TextSpan comment;  // from "//" or ";" to the end of the line; empty without one
  int section = -1;  // the section the line stands in (its index in sections()), -1 before the first

  std::string_view part(TextSpan span) const { return std::string_view(text).substr(span.at, span.size); }
};

class PanelDocument {
 public:
  struct Section {
    size_t header = 0;  // the line of its [NAME]
    size_t end = 0;     // one past its last line: the next section's header, or the end
  };

  // Any bytes: a document never refuses its text; the configuration reader judges it.
  explicit PanelDocument(std::string_view bytes = {});

  // The document's bytes: those read, with the edits made since.
  std::string text() const;
  bool has_byte_order_mark() const { return byte_order_mark_; }
  const std::vector<PanelDocumentLine>& lines() const { return lines_; }
  const std::vector<Section>& sections() const { return sections_; }
  std::string_view section_name(size_t section) const;
  // The first section of that name, in any case.
  std::optional<size_t> find_section(std::string_view name) const;
  // The line of the section's first entry with that key, in any case.
  std::optional<size_t> find_entry(size_t section, std::string_view key) const;
  // An entry's value split at its commas, each field without the spaces and tabs at its ends, as
  // the reader takes a gauge line's fields. A value holds at least one (maybe empty) field.
  std::vector<TextSpan> fields(size_t line) const;
  // The line end new lines take: the most common one of the document (CRLF in a tie or when no
  // line has one, as the host's own files have).
  std::string usual_ending() const;

  // The edits. Each throws BenchError for text that would not read back as it is written (a line
  // end, a NUL, a comment's start, spaces at its ends, a comma inside a field) and for a line
  // that is not of the kind the edit needs; on a throw the document is as it was.
  //
  // Replaces an entry's value, keeping its key, the spacing around "=" and its comment.
  void set_value(size_t line, std::string_view value);
  // Replaces field `field` of an entry's value, keeping the spacing around it; a field past the
  // last is added, with the fields between, after the separator the line uses last (", " or ",").
  void set_field(size_t line, size_t field, std::string_view text);
  // Removes the fields from `field` on (and the separators before them).
  void remove_fields_from(size_t line, size_t field);
  // Adds KEY=VALUE to a section after its last entry (right under its header when it has none),
  // spaced around "=" as the section's entries are, in the case its keys are written in when all
  // of them agree. Returns the new line.
  size_t add_entry(size_t section, std::string_view key, std::string_view value);
  // Sets the value of the section's entry with that key, or adds the entry. Returns its line.
  size_t set_entry(size_t section, std::string_view key, std::string_view value);
  // Adds a gauge line under the next free gaugeNN of the section (one past the highest number),
  // after the section's last gauge line, in the style of that line (the key's case and number of
  // digits, the indent, the spacing around "=" and after each comma), or of the document's gauge
  // lines when the section has none. `fields` are the name and the numbers. Returns the new line.
  size_t add_gauge_line(size_t section, const std::vector<std::string>& fields);
  // The number NN of a gaugeNN key, in any case, or nothing for another key.
  static std::optional<int> gauge_number(std::string_view key);
  // Adds the section [NAME] before the header of section `before` (at the end without one),
  // followed by a blank line where it stands before another section. Returns its index.
  size_t add_section(std::string_view name, std::optional<size_t> before = std::nullopt);
  // Removes a line with its end. The last line's removal leaves the line before it its end.
  void remove_line(size_t line);

 private:
  void insert_line(size_t at, std::string text);
  void relex(size_t line);
  void index_sections();
  const PanelDocumentLine& entry_line(size_t line, const char* edit) const;

  bool byte_order_mark_ = false;
  std::vector<PanelDocumentLine> lines_;
  std::vector<Section> sections_;
};

// Where a save stands: saved, or why not, in a sentence for the user.
struct PanelSaveOutcome {
  enum class Result {
    saved,
    changed_on_disk,  // the file is not what was read (or is gone): reload, or save over it
    refused,          // it cannot be written: a read-only file or folder, a full disk, ...
  };
  Result result = Result::saved;
  std::string message;
};

class PanelFile {
 public:
  // Reads the file (a regular file of at most max_panel_config_bytes); throws BenchError.
  explicit PanelFile(std::string path);

  const std::string& path() const { return path_; }
  // Where the file's previous bytes go on a save: the path named, with ".bak".
  std::string backup_path() const { return path_ + ".bak"; }
  // The bytes the file held when it was read or last saved.
  const std::string& loaded() const { return loaded_; }
  PanelDocument document() const { return PanelDocument(loaded_); }
  // Reads the file again; throws BenchError, leaving what was loaded as it was.
  void reload();
  // Writes `text` as the file: first the bytes the file holds now as the backup, then the text,
  // each into a temporary file beside its place, synced and renamed over it, the file's mode
  // kept. A file that changed since it was read (its bytes differ, or it is gone) is not written
  // unless `over_changes`; nor is one that is read-only (mode or permission).
  PanelSaveOutcome save(std::string_view text, bool over_changes = false);

 private:
  std::string path_;
  std::string loaded_;
};

}  // namespace bench::cli
