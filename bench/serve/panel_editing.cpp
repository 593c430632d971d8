/*
 * Each edit parses the current text into a PanelDocument, changes lines there and hands the whole
 * new text to commit_locked, which shows it before touching the history. A refused text therefore
 * leaves history, position and revision as they were. Undo and redo show the neighbouring text the
 * same way and only then move at_. The public methods here take the mutex once and the _locked
 * helpers expect it held, since its holder cannot lock a std::mutex again. Save and reload go
 * through file_, whose loaded text decides whether the state reads as modified.
 */
#include "bench/serve/panel_editing.h"

#include <algorithm>
#include <cctype>

#include "bench/serve/live_panel.h"
#include "bench/sys/bench_error.h"
#include "bench/sys/printable_text.h"
#include "bench/view/command_values.h"

namespace bench::serve {

namespace {

using cli::PanelDocument;
using cli::PanelDocumentLine;

// Pads a single digit only: 7 gives "07", 42 stays "42" and 123 stays "123", so a range of 0 to 99
// is the caller's to check.
std::string two_digits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Runs a document edit; the document's refusal (text it cannot write) is the client's fault.
template <class Edit>
void edit_document(Edit edit) {
  try {
    edit();
  } catch (const BenchError& e) {
    throw RequestError(400, e.what());
  }
}

}  // namespace

PanelEditing::PanelEditing(const std::string& path, Show show) : path_(path), file_(path), show_(std::move(show)) {
  // The loaded text is step 0, so history_[at_] exists from the start and undo stops there.
  history_.push_back(file_.loaded());
}

EditingState PanelEditing::state() const {
  std::lock_guard lock(mutex_);
  return state_locked();
}

EditingState PanelEditing::state_locked() const {
  // Modified compares texts, not steps, so undoing back to the loaded text clears it. With three
  // texts and at_ at 1, both undo (1 > 0) and redo (2 < 3) are open.
  return {.revision = revision_,
          .modified = history_[at_] != file_.loaded(),
          .can_undo = at_ > 0,
          .can_redo = at_ + 1 < history_.size(),
          .last_save = last_save_};
}

cli::PanelConfig PanelEditing::config() const {
  std::lock_guard lock(mutex_);
  return cli::parse_panel_config(history_[at_], file_.path());
}

std::string PanelEditing::text() const {
  std::lock_guard lock(mutex_);
  return history_[at_];
}

void PanelEditing::show_locked(const std::string& text) {
  try {
    show_(cli::parse_panel_config(text, file_.path()), text);
  } catch (const BenchError& e) {
    throw RequestError(400, printable_text(e.what()));
  }
}

EditingState PanelEditing::commit_locked(std::string text) {
  // An edit that changes nothing adds no step, keeps the revision and leaves the undone texts for
  // redo.
  if (text == history_[at_]) return state_locked();
  show_locked(text);
  // Drops the texts that were undone: with four texts and at_ at 1, two stay, the new one becomes
  // the third and at_ moves to 2.
  history_.resize(at_ + 1);
  history_.push_back(std::move(text));
  ++at_;
  ++revision_;
  return state_locked();
}

size_t PanelEditing::window_section_locked(const PanelDocument& doc, int window) const {
  // The reader takes [WindowNN] with exactly two digits, in any case, once.
  const auto section = doc.find_section("Window" + two_digits(window));
  if (window < 0 || window > 99 || !section)
    throw RequestError(404, "no [Window" + two_digits(std::clamp(window, 0, 99)) + "] in " + file_.path());
  return *section;
}

size_t PanelEditing::gauge_line_locked(const PanelDocument& doc, int window, int gauge) const {
  const size_t section = window_section_locked(doc, window);
  const PanelDocument::Section& s = doc.sections()[section];
  for (size_t i = s.header + 1; i < s.end; ++i) {
    const PanelDocumentLine& line = doc.lines()[i];
    if (line.kind == PanelDocumentLine::Kind::entry && PanelDocument::gauge_number(line.part(line.name)) == gauge)
      return i;
  }
  throw RequestError(404, "[Window" + two_digits(window) + "] has no gauge" + two_digits(gauge));
}

EditingState PanelEditing::place_gauge(int window, int gauge, int x, int y, std::optional<int> width,
                                       std::optional<int> height, bool aspect_kept) {
  std::lock_guard lock(mutex_);
  PanelDocument doc(history_[at_]);
  const size_t line = gauge_line_locked(doc, window, gauge);
  edit_document([&] {
    doc.set_field(line, 1, std::to_string(x));
    doc.set_field(line, 2, std::to_string(y));
    if (width) {
      // W alone keeps the gauge's aspect; a line that gives H keeps giving it.
      const bool gives_height = doc.fields(line).size() > 4;
      doc.set_field(line, 3, std::to_string(*width));
      // Height counts only together with a width. For 200 by 100, a line of five fields gets both;
      // one of three fields gets only the 200, unless the aspect is not kept.
      if (height && (gives_height || !aspect_kept)) doc.set_field(line, 4, std::to_string(*height));
    }
  });
  return commit_locked(doc.text());
}

EditingState PanelEditing::add_gauge(int window, const std::string& name, int x, int y) {
  std::lock_guard lock(mutex_);
  PanelDocument doc(history_[at_]);
  const size_t section = window_section_locked(doc, window);
  size_t line = 0;
  edit_document([&] { line = doc.add_gauge_line(section, {name, std::to_string(x), std::to_string(y)}); });
  EditingState state = commit_locked(doc.text());
  // The number is read back from the line the document wrote; -1 stands if the name holds none.
  state.added_gauge = PanelDocument::gauge_number(doc.lines()[line].part(doc.lines()[line].name)).value_or(-1);
  return state;
}

EditingState PanelEditing::remove_gauge(int window, int gauge) {
  std::lock_guard lock(mutex_);
  PanelDocument doc(history_[at_]);
  doc.remove_line(gauge_line_locked(doc, window, gauge));
  return commit_locked(doc.text());
}

EditingState PanelEditing::set_window_property(int window, const std::string& property, const std::string& value) {
  std::lock_guard lock(mutex_);
  const auto known = std::find(std::begin(window_properties), std::end(window_properties), property);
  if (known == std::end(window_properties))
    throw RequestError(400, "no window property \"" + printable_text(property) +
                                "\": file, size_mm, position, visible, ident or title");
  PanelDocument doc(history_[at_]);
  // Looked up for a title too, so a window that is not there cannot be given one.
  const size_t window_section = window_section_locked(doc, window);
  // The title is the window's line of [Window Titles], a section made before the windows if need be.
  std::optional<size_t> section = window_section;
  std::string key = property;
  if (property == "title") {
    section = doc.find_section("Window Titles");
    key = "Window" + two_digits(window);
  }
  edit_document([&] {
    const std::optional<size_t> line = section ? doc.find_entry(*section, key) : std::nullopt;
    // Removing a key that has no line changes nothing, and commit_locked then adds no step.
    if (value.empty()) {
      if (line) doc.remove_line(*line);
      return;
    }
    // Only a title can get here without a section, as the other properties use the window's own.
    if (!section) {
      // With sections [Panel], [Window00] and [Window01], a title for window 1 passes index 1, the
      // first window's, and not 2.
      size_t first_window = window_section;
      for (size_t s = 0; s < doc.sections().size(); ++s)
        if (lower(doc.section_name(s)).starts_with("window")) {
          first_window = s;
          break;
        }
      section = doc.add_section("Window Titles", first_window);
    }
    doc.set_entry(*section, key, value);
  });
  return commit_locked(doc.text());
}

EditingState PanelEditing::undo() {
  std::lock_guard lock(mutex_);
  if (at_ == 0) throw RequestError(409, "nothing to undo");
  // at_ moves only after the text was shown. The revision goes up on undo too, so it does not
  // return to an earlier number.
  show_locked(history_[at_ - 1]);
  --at_;
  ++revision_;
  return state_locked();
}

EditingState PanelEditing::redo() {
  std::lock_guard lock(mutex_);
  if (at_ + 1 >= history_.size()) throw RequestError(409, "nothing to redo");
  show_locked(history_[at_ + 1]);
  ++at_;
  ++revision_;
  return state_locked();
}

cli::PanelSaveOutcome PanelEditing::save(bool over_changes) {
  std::lock_guard lock(mutex_);
  cli::PanelSaveOutcome outcome = file_.save(history_[at_], over_changes);
  last_save_ = outcome.message;
  return outcome;
}

EditingState PanelEditing::reload() {
  std::lock_guard lock(mutex_);
  const cli::PanelFile before = file_;
  try {
    file_.reload();
  } catch (const BenchError& e) {
    throw RequestError(409, printable_text(e.what()));
  }
  try {
    last_save_.clear();
    // Unsaved edits stay in the history as earlier steps, so undo brings them back, and modified
    // then compares them with the newly read text.
    return commit_locked(file_.loaded());
  } catch (...) {
    // What the file holds now cannot be shown: it stays unread, so that a save still finds it changed.
    file_ = before;
    throw;
  }
}

}  // namespace bench::serve
