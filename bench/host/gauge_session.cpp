/*
 * Takes one gauge module from file to running gauge and back. The constructor parses the file,
 * loads the module, binds a host to it and walks its tree before it calls the first gauge routine,
 * so a malformed module is refused early. From then on step() refreshes values_ frame by frame,
 * and finish() ends the gauge's life. Each routine goes through run_routine, which ties the host's
 * new errors to the step that caused them.
 */
#include "bench/host/gauge_session.h"

#include "panel/string_element.h"

#include "bench/file/decoded_gauge.h"
#include "bench/file/element_tree.h"
#include "bench/host/running_code.h"
#include "bench/sys/bench_error.h"
#include "bench/sys/file_name.h"

namespace bench {

namespace {

// Runs one routine of the module with its name noted, and tags the service errors it caused.
template <typename Call>
void run_routine(Host& host, const char* routine, Call call) {
  const size_t errors_before = host.errors.size();
  {
    const RunningScope running(routine);
    call();
  }
  // Only the errors this call added are tagged: with 2 before and 3 after, just errors[2] gets the
  // suffix.
  for (size_t i = errors_before; i < host.errors.size(); ++i)
    host.errors[i] += std::string(" (during ") + routine + ")";
}

}  // namespace

GaugeSession::GaugeSession(const std::string& path, uint32_t install_arg, const std::string& load_from)
    : file_(read_module_file(load_from.empty() ? path : load_from)) {
  const auto has_export = [&](const char* name) {
    for (const FileExport& e : file_.exports)
      if (e.name == name) return true;
    return false;
  };
  const std::string name = file_name(path);
  // Tested on the parsed file, before loading, because loading already runs the module's entry
  // code.
  for (const char* required : {"Linkage", "ImportTable"})
    if (!has_export(required)) throw BenchError(name + ": not a gauge module: it exports no " + std::string(required));
  {
    const RunningScope running("the module's entry");
    module_ = std::make_unique<LoadedModule>(path, load_from);
  }
  host_ = std::make_unique<Host>(*module_);
  try {
    elements_ = walk_element_tree(*module_, host_->gauge(), &file_);
  } catch (const BenchError& e) {
    throw BenchError(name + ": " + e.what());
  }
  run_routine(*host_, "module_init", [&] { host_->module_init(); });
  run_routine(*host_, "gauge_install", [&] { host_->install(install_arg); });
  // The buffers are set between install and initialize, so gauge_initialize already finds
  // text_buffer pointing at host memory.
  for (const ElementNode& node : elements_)
    if (element_text_slots(node.element)) host_->text_buffer(node.element);
  run_routine(*host_, "gauge_initialize", [&] { host_->initialize(); });
}

GaugeSession::~GaugeSession() { finish(); }

void GaugeSession::finish() {
  if (finished_) return;
  // Set before the routines run, so the destructor does nothing after an explicit finish().
  finished_ = true;
  if (host_ && host_->element_list_installed()) {
    run_routine(*host_, "gauge_kill", [&] { host_->kill(); });
    run_routine(*host_, "module_deinit", [&] { host_->module_deinit(); });
  }
}

std::string GaugeSession::gauge_name() const {
  return module_->read_name(host_->gauge()->gauge_name, max_gauge_name_length).value_or("(unnamed)");
}

const SampledValues& GaugeSession::step() {
  run_routine(*host_, "gauge_update", [&] { host_->update(); });
  const HostActivation active(host_.get());  // a callback that calls a service is recorded
  run_routine(*host_, "sampling", [&] { values_ = sample_elements(elements_, variables); });
  run_routine(*host_, "the string callbacks", [&] { write_element_texts(*host_, elements_, values_); });
  return values_;
}

}  // namespace bench
