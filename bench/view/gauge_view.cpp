/*
 * Pairs the records decoded from a module file with the same gauge running in a host process, and
 * draws from the records. Construction opens, decodes and starts; await_start gives the records
 * their text buffers, makes the drawer and checks that both sides list the same elements in the
 * same order. From then on an element's index is the link between them: take_frame uses it to
 * write a step's flags, values and texts onto the records, and the render methods draw what the
 * last step left there.
 */
#include "bench/view/gauge_view.h"

#include <algorithm>
#include <cstring>

#include "panel/string_element.h"

#include "bench/file/element_tree.h"
#include "bench/sys/file_name.h"
#include "bench/sys/file_system.h"
#include "bench/sys/printable_text.h"

namespace bench::cli {

GaugeView::GaugeView(const std::string& module_path, const RemoteOptions& options)
    : GaugeView(module_path, options, start_only) {
  // The delegated constructor has finished by now, so if this throws, the destructor still runs
  // and releases the module and the host.
  await_start();
}

// Members are initialised in the order they are declared. Decoding and the host both use the
// opened module, so module_ has to stay ahead of them in the class.
GaugeView::GaugeView(const std::string& module_path, const RemoteOptions& options, StartOnly)
    : module_(std::make_unique<OpenedModule>(module_path)),
      decoded_(decode_gauge(module_->file())),
      remote_(RemoteGauge::start(*module_, options)) {}

void GaugeView::await_start() {
  // The host's texts are copied into buffers of the bench's own, text_length bytes and an end.
  for (const ElementNode& node : decoded_.elements()) {
    const ElementText text = element_text_slots(node.element);
    if (!text) continue;
    // Map nodes do not move and take_frame never resizes a buffer, so the pointer stored in the
    // record stays good for as long as the view lives.
    auto& buffer = text_buffers_[node.element];
    buffer.assign(text.length + 1, '\0');
    *text.buffer = buffer.data();
  }
  drawer_ = std::make_unique<GaugeDrawer>(module_->file(), decoded_.elements(), decoded_.gauge_name());
  canvas_ = std::make_unique<Canvas>(drawer_->width(), drawer_->height());
  remote_->await_install();
  check_elements_match();
}

void GaugeView::check_elements_match() const {
  const std::string name = file_name(module_->path());
  const auto& running = remote_->elements();
  const auto& decoded = decoded_.elements();
  if (running.size() != decoded.size())
    throw BenchError(name + ": the module as loaded has " + std::to_string(running.size()) + " elements, its file " +
                     std::to_string(decoded.size()));
  // The host's reports name elements by index alone; if the two lists were out of step, values
  // would land on the wrong records.
  for (size_t i = 0; i < decoded.size(); ++i)
    if (running[i].kind != decoded[i].element->kind || running[i].path != decoded[i].path)
      throw BenchError(name + ": element " + std::to_string(i) + " is " + printable_excerpt(running[i].path) +
                       " as loaded but " + decoded[i].path + " in the file");
  if (remote_->gauge_name() != decoded_.gauge_name())
    throw BenchError(name + ": the gauge is named \"" + printable_excerpt(remote_->gauge_name()) +
                     "\" as loaded but \"" + printable_excerpt(decoded_.gauge_name()) + "\" in the file");
}

void GaugeView::apply(const GaugeSettings& settings) {
  check_named(settings);
  remote_->set_variables(settings.variables);
  for (const auto& [name, value] : settings.named) remote_->set_named(name, value);
  take_frame(remote_->step());
}

void GaugeView::receive_apply() { take_frame(remote_->receive_step()); }

void GaugeView::send_apply(const GaugeSettings& settings) {
  // A cell the gauge lacks throws before anything is sent, so no reply is left owing.
  check_named(settings);
  remote_->set_variables(settings.variables);
  remote_->send_step(settings.named);
}

void GaugeView::check_named(const GaugeSettings& settings) const {
  const auto& cells = named_cells();
  for (const auto& [name, value] : settings.named)
    if (std::find(cells.begin(), cells.end(), name) == cells.end())
      throw UsageError(
          "--named " + printable_text(name) + ": " + file_name(module_->path()) +
          (cells.empty() ? " registers no named cell" : " registers no cell of that name" + did_you_mean(name, cells)));
}

void GaugeView::take_frame(const RemoteFrame& frame) {
  const auto& elements = decoded_.elements();
  // Stops at the shorter list: an element past the reported flags keeps the ones it had.
  for (size_t i = 0; i < elements.size() && i < frame.image_flags.size(); ++i)
    elements[i].element->image_flags = frame.image_flags[i];
  // Gathered aside and moved into values_ only once every value has been accepted, so a throw on
  // the way leaves the last step's map in place.
  SampledValues values;
  for (const RemoteValue& v : frame.values) {
    const auto variables = element_variables(elements.at(v.element).element);
    if (v.variable >= variables.size())
      throw BenchError(file_name(module_->path()) + ": the gauge host reported variable " + std::to_string(v.variable) +
                       " of element " + elements[v.element].path + ", which has " + std::to_string(variables.size()));
    TokenVar* variable = variables[v.variable].variable;
    variable->value = v.value.sampled;
    values.by_variable[variable] = v.value;
  }
  values_ = std::move(values);
  // Clearing first empties the text of an element that reported none this step, and supplies the
  // end of a shorter one: "12" after "345" leaves no 5 behind.
  for (auto& [element, buffer] : text_buffers_) std::fill(buffer.begin(), buffer.end(), '\0');
  for (const auto& [index, text] : frame.texts) {
    auto it = text_buffers_.find(elements.at(index).element);
    if (it == text_buffers_.end()) continue;
    // A host writes at most text_length bytes of a text; more is a lie, never cut silently.
    const size_t holds = it->second.size() - 1;
    if (text.size() > holds)
      throw BenchError(file_name(module_->path()) + ": the gauge host reported a text of " +
                       std::to_string(text.size()) + " bytes for element " + elements[index].path + ", which holds " +
                       std::to_string(holds));
    std::memcpy(it->second.data(), text.data(), text.size());
  }
}

void GaugeView::render(bool night, const Ground& ground) {
  // The drawer's first step paints its fixed layer, ground included, over the whole canvas, which
  // is the gauge's own size: no clearing first.
  drawer_->draw(canvas_->context(), values_, DrawOptions{.night = night, .ground = ground});
}

void GaugeView::render_onto(cairo_surface_t* target, bool night, const Ground& ground) {
  const ContextHandle cr(cairo_create(target));
  drawer_->draw(cr.get(), values_, DrawOptions{.night = night, .ground = ground});
  // Completes pending drawing so that the surface's pixels can be read directly.
  cairo_surface_flush(target);
}

void GaugeView::finish() { remote_->kill(); }
void GaugeView::begin_finish() { remote_->send_kill(); }
void GaugeView::await_finish() { remote_->receive_kill(); }

std::string module_file_in(const std::string& dir, const std::string& module_name) {
  const std::string shipped = dir + "/" + module_name + (module_name == "Ombrisk" ? ".gau" : ".dll");
  if (is_file(shipped)) return shipped;
  const std::string native = dir + "/" + module_name + ".so";
  return is_file(native) ? native : std::string();
}

std::string default_module_dir() {
  const std::string win32 = program_dir() + "/../../win32/modules";
  // One module found is enough to choose this folder. The fallback below is returned without a
  // look at whether it holds any.
  for (const char* module : {"Dravel", "Kestrune", "Ombrisk"})
    if (!module_file_in(win32, module).empty()) return win32;
  return program_dir() + "/../modules";
}

}  // namespace bench::cli
