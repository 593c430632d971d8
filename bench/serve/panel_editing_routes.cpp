/*
 * Installs the handlers that read, change and save the panel over HTTP. Except for the picture
 * route, each handler builds a Parameters first, which refuses unknown or repeated names, then
 * reads its values and calls the palette, the EditedPanel or its PanelEditing. Edits are answered
 * with state_json, which joins the EditingState the edit returned with the layout as it then
 * stands. Refusals travel as RequestError, which guarded turns into a status and a line of text.
 */
#include "bench/serve/panel_editing_routes.h"

#include <nlohmann/json.hpp>

#include "bench/serve/request_parameters.h"
#include "bench/sys/bench_error.h"
#include "bench/view/panel_config.h"

namespace bench::serve {

namespace {

using json = nlohmann::json;

json state_json(EditedPanel& edited, const EditingState& s) {
  const EditedPanel::Layout layout = edited.layout();
  // Made as arrays so that a panel without windows, or a window without gauges, gives [] and not
  // null.
  json windows = json::array();
  for (const EditedWindow& w : layout.windows) {
    json gauges = json::array();
    for (const EditedWindow::Gauge& g : w.gauges)
      gauges.push_back({{"number", g.number},
                        {"view", g.view},
                        {"name", g.name},
                        {"x", g.x},
                        {"y", g.y},
                        {"width", g.width},
                        {"height", g.height},
                        {"own_width", g.own_width},
                        {"own_height", g.own_height},
                        {"gives_width", g.gives_width},
                        {"gives_height", g.gives_height}});
    // The scales are picture size over size in units, so 640 over 320 gives 2; the layout must
    // give units other than zero.
    windows.push_back({{"number", w.number},
                       {"view_window", w.view_window},
                       {"picture_width", w.picture_width},
                       {"picture_height", w.picture_height},
                       {"units_width", w.units_width},
                       {"units_height", w.units_height},
                       {"scale_x", w.picture_width / w.units_width},
                       {"scale_y", w.picture_height / w.units_height},
                       {"properties", w.properties},
                       {"gauges", gauges}});
  }
  return {{"file", edited.editing().path()},
          {"backup", edited.editing().path() + ".bak"},
          {"revision", s.revision},
          {"modified", s.modified},
          {"can_undo", s.can_undo},
          {"can_redo", s.can_redo},
          {"last_save", s.last_save},
          {"generation", layout.generation},
          {"windows", windows},
          {"warnings", layout.warnings}};
}

// Positions pass the negative limit as low and sizes pass 1; the range is checked before the cast
// to int.
int unit_parameter(const Parameters& p, const std::string& name, int low) {
  return static_cast<int>(whole_parameter(name, p.required(name), low, cli::max_panel_units));
}

// There is no default case, so a compiler can warn about a new result left out; the last return
// covers a value outside the enumerators.
const char* result_name(cli::PanelSaveOutcome::Result r) {
  switch (r) {
    case cli::PanelSaveOutcome::Result::saved: return "saved";
    case cli::PanelSaveOutcome::Result::changed_on_disk: return "changed_on_disk";
    case cli::PanelSaveOutcome::Result::refused: return "refused";
  }
  return "refused";
}

}  // namespace

void install_editing_routes(httplib::Server& server, EditedPanel& edited) {
  // Handlers run after this function has returned, so they copy this lambda; edited is held by
  // reference and must outlive them.
  const auto answer = [&edited](httplib::Response& res, const EditingState& s) {
    reply_json(res, state_json(edited, s));
  };
  server.Get("/edit/state.json", guarded([&edited, answer](const httplib::Request& req, httplib::Response& res) {
               // Building it is the whole check: any parameter is refused with a 400.
               const Parameters p(req, {});
               answer(res, edited.editing().state());
             }));
  server.Get("/edit/modules.json", guarded([&edited](const httplib::Request& req, httplib::Response& res) {
               const Parameters p(req, {});
               json modules = json::array();
               // An entry's place in this array is the number the picture route takes. The file is
               // the part after the last slash; without one, npos + 1 wraps to 0 and the whole
               // path stays.
               for (const PaletteEntry& e : edited.palette().entries())
                 modules.push_back({{"module", e.module},
                                    {"gauge", e.gauge},
                                    {"name", e.module + "!" + e.gauge},
                                    {"file", e.path.substr(e.path.find_last_of('/') + 1)},
                                    {"width", e.width},
                                    {"height", e.height}});
               reply_json(res, modules);
             }));
  server.Get(R"(/edit/module/(\d{1,6})\.png)", guarded([&edited](const httplib::Request& req, httplib::Response& res) {
               // The pattern allows one to six digits, so stoul always has a number that fits.
               const size_t entry = std::stoul(req.matches[1]);
               if (entry >= edited.palette().entries().size())
                 throw RequestError(404, "no module " + std::to_string(entry));
               try {
                 res.set_content(edited.palette().picture(entry), "image/png");
               } catch (const BenchError& e) {
                 // A 500, since the request was right and the picture failed; guarded turns only
                 // RequestError into an answer.
                 throw RequestError(500, printable_text(e.what()));
               }
             }));
  server.Post("/edit/place", guarded([&edited, answer](const httplib::Request& req, httplib::Response& res) {
                const Parameters p(req, {"window", "gauge", "x", "y", "width", "height", "aspect"});
                const int window = static_cast<int>(whole_parameter("window", p.required("window"), 0, 99));
                const int gauge = static_cast<int>(whole_parameter("gauge", p.required("gauge"), 0, 9999));
                const int x = unit_parameter(p, "x", -cli::max_panel_units);
                const int y = unit_parameter(p, "y", -cli::max_panel_units);
                std::optional<int> width, height;
                if (p.has("width")) width = unit_parameter(p, "width", 1);
                if (p.has("height")) height = unit_parameter(p, "height", 1);
                // place_gauge looks at the height only when there is a width, so a lone height
                // would be dropped without a word.
                if (height && !width) throw RequestError(400, "height goes with width");
                // Left out, the aspect counts as kept; aspect=0 lets the height be written to a
                // line that gives none.
                const bool aspect = !p.has("aspect") || whole_parameter("aspect", p.required("aspect"), 0, 1) == 1;
                answer(res, edited.editing().place_gauge(window, gauge, x, y, width, height, aspect));
              }));
  server.Post("/edit/add", guarded([&edited](const httplib::Request& req, httplib::Response& res) {
                const Parameters p(req, {"window", "module", "x", "y"});
                const int window = static_cast<int>(whole_parameter("window", p.required("window"), 0, 99));
                const auto module = static_cast<size_t>(whole_parameter("module", p.required("module"), 0, 999999));
                const EditingState s =
                    edited.add_from_palette(window, module, unit_parameter(p, "x", -cli::max_panel_units),
                                            unit_parameter(p, "y", -cli::max_panel_units));
                json out = state_json(edited, s);
                // The new gauge's number is added to the state here, which is why this route does
                // not use answer.
                out["added"] = {{"window", window}, {"gauge", s.added_gauge}};
                reply_json(res, out);
              }));
  server.Post("/edit/remove", guarded([&edited, answer](const httplib::Request& req, httplib::Response& res) {
                const Parameters p(req, {"window", "gauge"});
                answer(res, edited.editing().remove_gauge(
                                static_cast<int>(whole_parameter("window", p.required("window"), 0, 99)),
                                static_cast<int>(whole_parameter("gauge", p.required("gauge"), 0, 9999))));
              }));
  server.Post("/edit/property", guarded([&edited, answer](const httplib::Request& req, httplib::Response& res) {
                const Parameters p(req, {"window", "name", "value"});
                const int window = static_cast<int>(whole_parameter("window", p.required("window"), 0, 99));
                const std::string& name = p.required("name");
                // May be empty, which removes the property's line; required refuses only a missing
                // parameter.
                const std::string& value = p.required("value");
                // These texts do not pass through read_parameter, so their lengths, counted in
                // bytes, are checked here: a value of 256 is taken, one of 257 refused.
                if (name.size() > max_parameter_length) throw RequestError(400, "name: too long");
                if (value.size() > max_property_length)
                  throw RequestError(400, "value: too long (at most " + std::to_string(max_property_length) + ")");
                answer(res, edited.editing().set_window_property(window, name, value));
              }));
  server.Post(R"(/edit/(undo|redo|reload))",
              guarded([&edited, answer](const httplib::Request& req, httplib::Response& res) {
                const Parameters p(req, {});
                const std::string action = req.matches[1];
                // The pattern admits three words, so the last branch is reload; only the chosen
                // call runs.
                answer(res, action == "undo"   ? edited.editing().undo()
                            : action == "redo" ? edited.editing().redo()
                                               : edited.editing().reload());
              }));
  server.Post("/edit/save", guarded([&edited](const httplib::Request& req, httplib::Response& res) {
                const Parameters p(req, {"over"});
                const bool over = p.has("over") && whole_parameter("over", p.required("over"), 0, 1) == 1;
                // A save that was refused or found the file changed is still answered as JSON,
                // with the result naming it.
                const cli::PanelSaveOutcome outcome = edited.editing().save(over);
                // The state is read after the save, so that last_save already holds its message.
                reply_json(res, json{{"result", result_name(outcome.result)},
                                     {"message", outcome.message},
                                     {"state", state_json(edited, edited.editing().state())}});
              }));
}

}  // namespace bench::serve
