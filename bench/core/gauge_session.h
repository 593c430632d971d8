#pragma once
// One gauge as the bench runs it: the module file read and checked, the module loaded and
// bound, its tree walked and validated, installed and initialised; then, frame by frame, the
// update routine, sampling and the string callbacks. Killed when the session ends.
#include <memory>
#include <string>
#include <vector>

#include "element_tree.h"
#include "host.h"
#include "loaded_module.h"
#include "module_file.h"
#include "sampling.h"

namespace bench {

class GaugeSession {
 public:
  // Throws BenchError with a one-line message if the file is not a loadable, well-formed module.
  explicit GaugeSession(const std::string& path, uint32_t install_arg = 0);
  ~GaugeSession();
  GaugeSession(const GaugeSession&) = delete;
  GaugeSession& operator=(const GaugeSession&) = delete;

  const ModuleFile& file() const { return file_; }
  LoadedModule& module() { return *module_; }
  Host& host() { return *host_; }
  const std::vector<ElementNode>& elements() const { return elements_; }
  std::string gauge_name() const;

  VariableValues variables;

  // The gauge's update routine, then sampling with `variables`, then the text of string elements.
  // Throws BenchError if the module called a service wrongly or one the bench does not provide
  // (Host::errors), here and in the constructor.
  const SampledValues& step();
  const SampledValues& values() const { return values_; }

 private:
  ModuleFile file_;
  std::unique_ptr<LoadedModule> module_;
  std::unique_ptr<Host> host_;
  std::vector<ElementNode> elements_;
  SampledValues values_;
  size_t reported_errors_ = 0;

  void check_host_errors();
};

// The longest gauge name the bench reads; a longer one shows as "(unnamed)".
inline constexpr size_t max_gauge_name_length = 255;

}  // namespace bench
