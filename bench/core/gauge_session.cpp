/*
 * Takes one gauge module from its file to running frames. The constructor checks the exports,
 * loads and binds the module, walks its element tree, then runs init, install and initialize in
 * that order. Service errors the host collects during these calls, and during each step's update,
 * become exceptions through check_host_errors.
 */
#include "gauge_session.h"

#include "../../panel/string_element.h"
#include "bench_error.h"
#include "file_name.h"

namespace bench {

GaugeSession::GaugeSession(const std::string& path, uint32_t install_arg) : file_(read_module_file(path)) {
  const auto has_export = [&](const char* name) {
    for (const FileExport& e : file_.exports)
      if (e.name == name) return true;
    return false;
  };
  const std::string name = file_name(path);
  // These names come from the file as read, so an unsuitable file is refused before the loader
  // maps it.
  for (const char* required : {"Linkage", "ImportTable"})
    if (!has_export(required)) throw BenchError(name + ": not a gauge module: it exports no " + std::string(required));
  module_ = std::make_unique<LoadedModule>(path);
  host_ = std::make_unique<Host>(*module_);
  try {
    elements_ = walk_element_tree(*module_, host_->gauge(), &file_);
  } catch (const BenchError& e) {
    throw BenchError(name + ": " + e.what());
  }
  host_->module_init();
  host_->install(install_arg);
  check_host_errors();
  // String elements get their buffers before the gauge's own initialize routine runs.
  for (const ElementNode& node : elements_)
    if (node.element->kind == element_string) host_->text_buffer(reinterpret_cast<StringElement*>(node.element));
  host_->initialize();
  check_host_errors();
}

// Throws only for errors added since the last report: with 2 reported and 5 recorded, it quotes
// the third and adds "(and 2 more)".
void GaugeSession::check_host_errors() {
  const std::vector<std::string>& errors = host_->errors;
  if (reported_errors_ == errors.size()) return;
  std::string message = file_name(module_->path()) + ": " + errors[reported_errors_];
  if (errors.size() - reported_errors_ > 1)
    message += " (and " + std::to_string(errors.size() - reported_errors_ - 1) + " more)";
  reported_errors_ = errors.size();
  throw BenchError(message);
}

GaugeSession::~GaugeSession() {
  if (host_ && host_->element_list_installed()) {
    host_->kill();
    host_->module_deinit();
  }
}

std::string GaugeSession::gauge_name() const {
  return module_->read_name(host_->gauge()->gauge_name, max_gauge_name_length).value_or("(unnamed)");
}

const SampledValues& GaugeSession::step() {
  host_->update();
  check_host_errors();
  values_ = sample_elements(elements_, variables);
  write_element_texts(*host_, elements_, values_);
  return values_;
}

}  // namespace bench
