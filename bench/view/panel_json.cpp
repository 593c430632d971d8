/*
 * Builds the JSON object for a panel out of its PanelDescription. panel_description_json takes
 * each described window with its index, window_json uses that index to find the window's
 * configuration, and gauge_json does the same one level down for the gauge lines, so both sides
 * must list their items in the same order. What the panel does not give is written as null and its
 * key kept, which lets a script read a key without testing for it first. The ordered JSON type
 * keeps keys in the order they are inserted here, so moving an entry changes the output.
 */
#include "bench/view/panel_json.h"

#include "bench/sys/file_name.h"

namespace bench::cli {

namespace {

using json = nlohmann::ordered_json;

template <class T>
json keyed(const std::optional<Keyed<T>>& k) {
  // Both arms are spelled as json so that the conditional has one type; an absent setting becomes
  // null, a present one keeps its line beside its value.
  return k ? json{{"value", k->value}, {"line", k->line}} : json(nullptr);
}

json optional_int(const std::optional<int>& v) { return v ? json(*v) : json(nullptr); }

// The switch has no default; a value outside the three cases falls through to the empty string.
const char* found_text(GaugeFound found) {
  switch (found) {
    case GaugeFound::module_and_gauge: return "module and gauge";
    case GaugeFound::gauge_name: return "gauge name";
    case GaugeFound::module_file: return "module file";
  }
  return "";
}

// Exactly one of "resolved" and "error" is non-null, since both are chosen by g.resolved().
json gauge_json(const PanelGaugeLine& line, const DescribedGauge& g) {
  json resolved = nullptr;
  if (g.resolved())
    resolved = {{"module_file", file_name(g.module_path)},
                {"path", g.module_path},
                {"gauge_name", g.gauge_name},
                {"found_by", found_text(g.found)},
                {"own_size", {g.own_width, g.own_height}},
                {"box", {g.x, g.y, g.width, g.height}}};
  // The key is rebuilt from the number, padded to two digits: 7 gives gauge07, 12 gives gauge12
  // and 100 gives gauge100. It need not match the key's spelling in the file.
  return {{"key", "gauge" + std::string(line.number < 10 ? "0" : "") + std::to_string(line.number)},
          {"number", line.number},
          {"line", line.line},
          {"module", line.module.empty() ? json(nullptr) : json(line.module)},
          {"gauge", line.gauge},
          {"x", line.x},
          {"y", line.y},
          {"width", optional_int(line.width)},
          {"height", optional_int(line.height)},
          {"parameter", line.parameter ? json(*line.parameter) : json(nullptr)},
          {"resolved", resolved},
          {"error", g.resolved() ? json(nullptr) : json(g.error)}};
}

// `index` picks the configuration that belongs to `w`, and is compared with `main` to mark the
// main window.
json window_json(const PanelConfig& config, size_t index, const DescribedWindow& w, size_t main) {
  const PanelWindowConfig& wc = config.windows[index];
  // Null here means that the window names no file. A file whose background failed still gives an
  // object, with its value and line, a null size and the error.
  json file = nullptr;
  if (wc.file)
    file = {{"value", wc.file->value},
            {"line", wc.file->line},
            {"path", w.background_path.empty() ? json(nullptr) : json(w.background_path)},
            {"size", w.background_error.empty() ? json{w.bitmap_width, w.bitmap_height} : json(nullptr)},
            {"error", w.background_error.empty() ? json(nullptr) : json(w.background_error)}};
  json size_mm = nullptr;
  if (wc.size_mm)
    size_mm = {{"width", wc.size_mm->value.width},
               {"height", optional_int(wc.size_mm->value.height)},
               {"line", wc.size_mm->line}};
  json ident = nullptr;
  if (wc.ident)
    ident = {
        {"value", wc.ident->value.text}, {"number", optional_int(wc.ident->value.number)}, {"line", wc.ident->line}};
  json gauges = json::array();
  // The description needs an entry in w.gauges for each configured gauge line, in the same order;
  // the index is not checked.
  for (size_t i = 0; i < wc.gauges.size(); ++i) gauges.push_back(gauge_json(wc.gauges[i], w.gauges[i]));
  return {{"number", wc.number},
          {"section", wc.section()},
          {"line", wc.line},
          {"title", keyed(wc.title)},
          {"file", file},
          {"size_mm", size_mm},
          {"window_size_ratio", keyed(wc.size_ratio)},
          {"position", keyed(wc.position)},
          {"visible", keyed(wc.visible)},
          {"ident", ident},
          {"main", index == main},
          {"design_size", w.design_width > 0 ? json{w.design_width, w.design_height} : json(nullptr)},
          {"picture", window_picture_name(config, index)},
          {"gauges", gauges}};
}

}  // namespace

nlohmann::ordered_json panel_description_json(const PanelDescription& d) {
  const PanelConfig& config = d.config;
  json windows = json::array();
  const size_t main = main_window(config);
  for (size_t w = 0; w < d.windows.size(); ++w) windows.push_back(window_json(config, w, d.windows[w], main));
  json colours = json::array();
  for (const PanelColour& c : config.colours)
    colours.push_back({{"number", c.number}, {"red", c.red}, {"green", c.green}, {"blue", c.blue}, {"line", c.line}});
  json view = nullptr;
  if (config.default_view) {
    const DefaultView& v = *config.default_view;
    // The outside view's fields are plain Keyed values, not optional ones, so keyed() does not fit
    // them.
    const auto field = [](const Keyed<int>& k) { return json{{"value", k.value}, {"line", k.line}}; };
    view = {{"line", v.line},
            {"x", field(v.x)},
            {"y", field(v.y)},
            {"size_x", field(v.width)},
            {"size_y", field(v.height)}};
  }
  json unread = json::array();
  for (const UnreadKey& k : config.unread_keys) unread.push_back({{"key", k.key}, {"line", k.line}});
  json remarks = json::array();
  for (const auto& r : config.remarks) remarks.push_back({{"text", r.value}, {"line", r.line}});
  json warnings = json::array();
  for (const PanelWarning& w : layout_warnings(d))
    warnings.push_back(
        {{"line", w.line}, {"other_line", w.other_line ? json(w.other_line) : json(nullptr)}, {"text", w.text}});
  // One background error or one unresolved gauge in any window makes the whole panel unresolved.
  // Layout warnings and remarks do not count, and a panel without windows stays true.
  bool resolved = true;
  for (const DescribedWindow& w : d.windows) {
    resolved = resolved && w.background_error.empty();
    for (const DescribedGauge& g : w.gauges) resolved = resolved && g.resolved();
  }
  return {{"path", config.path},   {"gauges_dir", d.gauges_dir}, {"resolved", resolved},
          {"windows", windows},    {"colours", colours},         {"default_view", view},
          {"unread_keys", unread}, {"remarks", remarks},         {"warnings", warnings}};
}

}  // namespace bench::cli
