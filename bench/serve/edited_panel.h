#pragma once
// The live view of a panel configuration being edited (serve --panel PANEL.cfg --edit): the panel
// the file names, shown through a slot that the server serves, and shown again after every edit
// from the gauges already running, so that a gauge that moves, or stays, keeps its host and its
// state; only a gauge new to the panel starts a host. The panel's values (its tokens, named cells
// and night) and the timeline's place carry over to the new view.
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bench/serve/gauge_palette.h"
#include "bench/serve/live_view_slot.h"
#include "bench/serve/panel_editing.h"
#include "bench/view/panel.h"
#include "bench/view/timeline.h"

namespace bench::serve {

// A window as the editor shows it: its units (the design size, or the background's pixels in the
// 1998 form) against its picture's pixels, and each gauge line's box in units.
struct EditedWindow {
  int number = 0;
  size_t view_window = 0;  // its place in the view's windows
  int picture_width = 0, picture_height = 0;
  double units_width = 0, units_height = 0;
  std::map<std::string, std::string> properties;  // the window_properties as the file gives them ("" for none)
  struct Gauge {
    int number = 0;    // NN of gaugeNN
    size_t view = 0;   // the view's gauge number
    std::string name;  // as the line names it
    int x = 0, y = 0;
    int width = 0, height = 0;          // the box, in units (its own size where the line gives none)
    int own_width = 0, own_height = 0;  // the gauge's own size, in its pixels
    bool gives_width = false, gives_height = false;
  };
  std::vector<Gauge> gauges;  // in drawing order
};

class EditedPanel {
 public:
  // Reads the configuration at `path` and shows it; throws BenchError as serve --panel does.
  EditedPanel(const std::string& path, const cli::PanelSetup& setup, std::optional<cli::Timeline> timeline);
  ~EditedPanel();

  std::shared_ptr<LiveViewSlot> slot() const { return slot_; }
  PanelEditing& editing() { return *editing_; }
  GaugePalette& palette() { return palette_; }
  const cli::PanelSetup& setup() const { return setup_; }
  // The windows, warnings and notes of the view that stands, and its generation in the slot.
  struct Layout {
    std::vector<EditedWindow> windows;
    std::vector<std::string> warnings;  // the layout's: overlaps, gauges outside, a module placed twice
    std::vector<std::string> notes;     // every note and warning of the panel, as the commands print them
    uint64_t generation = 0;
  };
  Layout layout() const;
  // Adds the gauge of a palette entry to a window, its line naming it as the window's lines name
  // theirs (MODULE!GAUGE, or the gauge alone in the 1998 form); throws RequestError.
  EditingState add_from_palette(int window, size_t entry, int x, int y);
  // Closes the view and ends every gauge in its host (and those kept for an undo).
  void finish();

 private:
  // Shows a configuration read from `text`: builds its panel from the running gauges and puts its
  // view in the slot, with the values of the view it replaces.
  void show(const cli::PanelConfig& config, const std::string& text);
  cli::PanelPlan plan_of(const cli::PanelConfig& config) const;
  // The view of a planned panel, its gauge lines taking the running gauges they had.
  std::pair<std::shared_ptr<LivePanel>, Layout> build(cli::PanelPlan plan, const std::string& text);
  Layout describe(const cli::Panel& panel, const std::string& text) const;
  void carry_over(const PanelState& before, LivePanel& next) const;
  void end_idle_gauges_beyond(size_t kept);

  cli::PanelSetup setup_;
  std::optional<cli::Timeline> timeline_;
  GaugePalette palette_;
  std::shared_ptr<LiveViewSlot> slot_;
  std::unique_ptr<PanelEditing> editing_;
  std::optional<cli::PanelConfig> shown_;  // the configuration of the view in the slot, and its text
  std::string shown_text_;

  // Running gauges that no line of the panel shows now, kept for an undo, by module path.
  struct Idle {
    int window = 0, gauge = 0;
    std::unique_ptr<cli::GaugeView> view;
  };
  std::multimap<std::string, Idle> idle_;

  std::mutex showing_;  // held while a view is built, so that the server's end waits for it
  mutable std::mutex layout_mutex_;
  Layout layout_;
};

}  // namespace bench::serve
