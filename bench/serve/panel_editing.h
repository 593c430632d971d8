#pragma once
// The editing of a panel configuration from the live view (serve --panel PANEL.cfg --edit): each
// edit (a gauge moved or sized, added or removed, a window's property set) changes the lines it
// concerns in the file's own text, is checked by reading the new text as the panel is read and by
// showing it live, and is kept in a history that undo and redo walk. Save writes the text back
// into the file named on the command line, keeping the previous one as FILE.bak.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bench/view/panel_config.h"
#include "bench/view/panel_document.h"

namespace bench::serve {

// The window properties the page edits; "title" is the window's line in [Window Titles].
inline constexpr const char* window_properties[] = {"file", "size_mm", "position", "visible", "ident", "title"};

struct EditingState {
  uint64_t revision = 0;  // one more for each change of the text: an edit, an undo or redo, a reload
  bool modified = false;  // the text is not what the file holds as last read or saved
  bool can_undo = false, can_redo = false;
  std::string last_save;  // what the last save said, if there was one
  int added_gauge = -1;   // after add_gauge: the number of the line it added
};

class PanelEditing {
 public:
  // Shows a configuration live (read from `text`); throws BenchError (or UsageError) for one that
  // cannot be shown, and the edit that made it is refused with that message.
  using Show = std::function<void(const cli::PanelConfig& config, const std::string& text)>;

  // `path`: the configuration named on the command line, already shown as it was read.
  PanelEditing(const std::string& path, Show show);

  // The configuration's path, as named on the command line.
  const std::string& path() const { return path_; }
  EditingState state() const;
  // The configuration as it stands (the text read as the panel reads it).
  cli::PanelConfig config() const;
  std::string text() const;

  // The edits. Each throws RequestError: 404 for a window or gauge line the text does not have,
  // 400 for what the configuration would not take (with the reader's or the panel's message).
  // A gauge line's place in its window's units; with a size, W (and H where the line gives one,
  // or where the aspect is not kept) set as well.
  EditingState place_gauge(int window, int gauge, int x, int y, std::optional<int> width = {},
                           std::optional<int> height = {}, bool aspect_kept = true);
  // A gauge line under the window's next free number: `name` as the line names its gauge.
  EditingState add_gauge(int window, const std::string& name, int x, int y);
  EditingState remove_gauge(int window, int gauge);
  // One of window_properties; an empty value removes the key's line.
  EditingState set_window_property(int window, const std::string& property, const std::string& value);
  EditingState undo();
  EditingState redo();

  // Saves the text into the file; with `over_changes`, over a file that changed on disk.
  cli::PanelSaveOutcome save(bool over_changes);
  // Reads the file again, as an edit that undo takes back; throws RequestError when it cannot be
  // read or shown.
  EditingState reload();

 private:
  EditingState state_locked() const;
  // Reads and shows `text`, then makes it the current text as the history's next step.
  EditingState commit_locked(std::string text);
  void show_locked(const std::string& text);
  size_t window_section_locked(const cli::PanelDocument& doc, int window) const;
  size_t gauge_line_locked(const cli::PanelDocument& doc, int window, int gauge) const;

  const std::string path_;
  mutable std::mutex mutex_;
  cli::PanelFile file_;
  Show show_;
  std::vector<std::string> history_;  // every text since loading; history_[at_] is the current one
  size_t at_ = 0;
  uint64_t revision_ = 0;
  std::string last_save_;
};

}  // namespace bench::serve
