#include "bench/serve/edited_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "bench/sys/bench_error.h"
#include "bench/sys/printable_text.h"
#include "bench/view/panel_description.h"
#include "bench/view/panel_document.h"

namespace bench::serve {

namespace {

// Running gauges kept for an undo once no line shows them; the oldest beyond these are ended.
constexpr size_t max_idle_gauges = 8;

std::string two_digits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// A window's properties as its lines in the file give them, "" for those it does not give.
std::map<std::string, std::string> window_properties_of(const cli::PanelDocument& doc, int window) {
  std::map<std::string, std::string> out;
  for (const char* p : serve::window_properties) out[p] = "";
  const auto value_of = [&](std::optional<size_t> section, const std::string& key) -> std::string {
    if (!section) return "";
    const auto line = doc.find_entry(*section, key);
    if (!line) return "";
    const cli::PanelDocumentLine& l = doc.lines()[*line];
    return std::string(l.part(l.value));
  };
  const auto section = doc.find_section("Window" + two_digits(window));
  for (const char* p : serve::window_properties)
    if (std::string(p) != "title") out[p] = value_of(section, p);
  out["title"] = value_of(doc.find_section("Window Titles"), "Window" + two_digits(window));
  return out;
}

}  // namespace

EditedPanel::EditedPanel(const std::string& path, const cli::PanelSetup& setup, std::optional<cli::Timeline> timeline)
    : setup_(setup), timeline_(std::move(timeline)), palette_(setup.gauges_dir, setup.remote) {
  editing_ = std::make_unique<PanelEditing>(
      path, [this](const cli::PanelConfig& config, const std::string& text) { show(config, text); });
  shown_ = editing_->config();
  shown_text_ = editing_->text();
  auto [view, layout] = build(plan_of(*shown_), shown_text_);
  slot_ = std::make_shared<LiveViewSlot>(std::move(view));
  layout.generation = slot_->held().generation;
  layout_ = std::move(layout);
}

EditedPanel::~EditedPanel() = default;

EditedPanel::Layout EditedPanel::layout() const {
  std::lock_guard lock(layout_mutex_);
  return layout_;
}

cli::PanelPlan EditedPanel::plan_of(const cli::PanelConfig& config) const {
  return cli::PanelPlan(cli::describe_panel(config, setup_.gauges_dir), setup_);
}

EditedPanel::Layout EditedPanel::describe(const cli::Panel& panel, const std::string& text) const {
  Layout out;
  const cli::PanelDocument doc(text);
  const cli::PanelDescription& description = panel.description();
  const auto& windows = description.config.windows;
  size_t view = 0;
  for (size_t w = 0; w < panel.windows().size(); ++w) {
    const cli::PanelWindow& pw = panel.windows()[w];
    const auto config_window = std::find_if(windows.begin(), windows.end(),
                                            [&](const cli::PanelWindowConfig& c) { return c.number == pw.number(); });
    const cli::DescribedWindow& dw = description.windows.at(static_cast<size_t>(config_window - windows.begin()));
    EditedWindow& ew = out.windows.emplace_back();
    ew.number = pw.number();
    ew.view_window = w;
    ew.picture_width = pw.width();
    ew.picture_height = pw.height();
    ew.units_width = dw.design_width;
    ew.units_height = dw.design_height;
    ew.properties = window_properties_of(doc, pw.number());
    for (size_t i = 0; i < pw.gauges().size(); ++i) {
      const cli::PanelGauge& g = pw.gauges()[i];
      const cli::DescribedGauge& dg = dw.gauges.at(i);
      const cli::PanelGaugeLine& line = g.line();
      EditedWindow::Gauge& eg = ew.gauges.emplace_back();
      eg.number = line.number;
      eg.view = view++;
      eg.name = line.name();
      eg.x = line.x;
      eg.y = line.y;
      eg.width = std::max(1, static_cast<int>(std::lround(dg.width)));
      eg.height = std::max(1, static_cast<int>(std::lround(dg.height)));
      eg.own_width = dg.own_width;
      eg.own_height = dg.own_height;
      eg.gives_width = line.width.has_value();
      eg.gives_height = line.height.has_value();
    }
  }
  out.notes = panel.notes();
  for (const cli::PanelWarning& warning : cli::layout_warnings(description))
    out.warnings.push_back(cli::warning_line(description.config, warning));
  return out;
}

std::pair<std::shared_ptr<LivePanel>, EditedPanel::Layout> EditedPanel::build(cli::PanelPlan plan,
                                                                              const std::string& text) {
  // Each gauge line takes the running gauge it had (same window, number and module), else any
  // idle one of its module, else a new host.
  const cli::GaugeViewSource take = [this](int window, const cli::PanelGaugeLine& line,
                                           const std::string& path) -> std::unique_ptr<cli::GaugeView> {
    auto [first, last] = idle_.equal_range(path);
    auto chosen = std::find_if(
        first, last, [&](const auto& e) { return e.second.window == window && e.second.gauge == line.number; });
    if (chosen == last) chosen = first;
    if (chosen == last) return nullptr;
    std::unique_ptr<cli::GaugeView> view = std::move(chosen->second.view);
    idle_.erase(chosen);
    return view;
  };
  auto panel = std::make_unique<cli::Panel>(std::move(plan), take);
  Layout layout = describe(*panel, text);
  return {std::make_shared<LivePanel>(std::move(panel), timeline_), std::move(layout)};
}

void EditedPanel::show(const cli::PanelConfig& config, const std::string& text) {
  std::lock_guard showing(showing_);
  // A configuration that does not fit its folders (a module or a background missing) is refused
  // while the view still runs: planning runs no gauge.
  cli::PanelPlan plan = plan_of(config);
  const LiveViewSlot::Held held = slot_->held();
  const PanelState before = held.view->state();
  {
    std::unique_ptr<cli::Panel> old_panel = held.view->release_panel();
    for (cli::PanelWindow& w : old_panel->windows())
      for (cli::PanelGauge& g : w.gauges()) {
        std::unique_ptr<cli::GaugeView> view = g.release_view();
        const std::string path = view->module_path();
        idle_.emplace(path, Idle{w.number(), g.line().number, std::move(view)});
      }
  }
  std::shared_ptr<LivePanel> next;
  Layout layout;
  try {
    std::tie(next, layout) = build(std::move(plan), text);
    carry_over(before, *next);
  } catch (const std::exception&) {
    // A gauge new to the panel did not start (the gauges taken for it are lost with it): the view
    // goes back to the configuration shown before, from the gauges still running.
    Layout back;
    try {
      std::tie(next, back) = build(plan_of(*shown_), shown_text_);
      carry_over(before, *next);
    } catch (const std::exception& again) {
      std::fprintf(stderr, "gauge-bench serve: the panel cannot be shown again: %s\n",
                   printable_text(again.what()).c_str());
      throw;
    }
    slot_->replace(next);
    back.generation = slot_->held().generation;
    std::lock_guard lock(layout_mutex_);
    layout_ = std::move(back);
    throw;
  }
  slot_->replace(next);
  layout.generation = slot_->held().generation;
  {
    std::lock_guard lock(layout_mutex_);
    layout_ = std::move(layout);
  }
  shown_ = config;
  shown_text_ = text;
  end_idle_gauges_beyond(max_idle_gauges);
}

// The panel's values go to the new view (those its gauges still read), and the timeline's place.
void EditedPanel::carry_over(const PanelState& before, LivePanel& next) const {
  const auto quietly = [](const auto& set) {
    try {
      set();
    } catch (const RequestError&) {
      // A value no gauge of the new view reads, or a gauge that stopped there (it shows why).
    }
  };
  if (before.panel) {
    // Pairs, not structured bindings: clang 14, which the fuzz build uses, cannot capture those.
    for (const auto& token : before.panel->values)
      if (token.second != 0.0) quietly([&] { next.set_token(std::nullopt, token.first, token.second); });
    for (const auto& cell : before.panel->cells) quietly([&] { next.set_cell(std::nullopt, cell.first, cell.second); });
    if (before.panel->night) quietly([&] { next.set_night(std::nullopt, true); });
  }
  if (before.timeline.loaded && next.state().timeline.loaded) {
    quietly([&] { next.seek(before.timeline.row); });
    quietly([&] { next.set_speed(before.timeline.speed); });
    quietly([&] { next.set_looping(before.timeline.looping); });
    if (before.timeline.playing) quietly([&] { next.play(); });
  }
}

EditingState EditedPanel::add_from_palette(int window, size_t entry, int x, int y) {
  if (entry >= palette_.entries().size())
    throw RequestError(404, "no module " + std::to_string(entry) + " to add (the gauges folder offers " +
                                std::to_string(palette_.entries().size()) + ")");
  const PaletteEntry& e = palette_.entries()[entry];
  // The form of the window's own gauge lines, else of the panel's, else of its size_mm: one
  // number is the 1998 form, whose lines name a gauge alone.
  const cli::PanelConfig config = editing_->config();
  std::optional<bool> alone;
  for (const cli::PanelWindowConfig& w : config.windows)
    if (!w.gauges.empty() && (w.number == window || !alone)) alone = w.gauges.back().module.empty();
  const auto own = std::find_if(config.windows.begin(), config.windows.end(),
                                [&](const cli::PanelWindowConfig& w) { return w.number == window; });
  if (own != config.windows.end() && !own->gauges.empty()) alone = own->gauges.back().module.empty();
  if (!alone && own != config.windows.end() && own->size_mm) alone = !own->design_sized();
  if (!alone) alone = false;
  // A gauge named alone is found by its name where no other module lists it, else by its file's.
  const std::string name = !*alone ? e.module + "!" + e.gauge : e.gauge_name_unique ? e.gauge : e.module;
  return editing_->add_gauge(window, name, x, y);
}

void EditedPanel::end_idle_gauges_beyond(size_t kept) {
  while (idle_.size() > kept) {
    const auto oldest = idle_.begin();
    try {
      oldest->second.view->finish();
    } catch (const BenchError& e) {
      std::fprintf(stderr, "gauge-bench serve: %s\n", printable_text(e.what()).c_str());
    }
    idle_.erase(oldest);
  }
}

void EditedPanel::finish() {
  std::lock_guard showing(showing_);
  std::optional<BenchError> first;
  try {
    slot_->current()->finish();
  } catch (const BenchError& e) {
    first = e;
  }
  for (auto& [path, idle] : idle_) {
    try {
      idle.view->finish();
    } catch (const BenchError& e) {
      if (!first) first = e;
    }
  }
  idle_.clear();
  if (first) throw *first;
}

}  // namespace bench::serve
