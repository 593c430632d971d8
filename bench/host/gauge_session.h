#pragma once
// One gauge as the bench runs it: the module file read and checked, the module loaded and
// bound, its tree walked and validated, installed and initialised; then, frame by frame, the
// update routine, sampling and the string callbacks. Killed when the session ends.
#include <memory>
#include <string>
#include <vector>

#include "bench/file/element_tree.h"
#include "bench/file/module_file.h"
#include "bench/host/host.h"
#include "bench/host/loaded_module.h"
#include "bench/host/sampling.h"

namespace bench {

class GaugeSession {
 public:
  // Throws BenchError with a one-line message if the file is not a loadable, well-formed module.
  // `path` names the module in messages; `load_from`, if given, is what is read and loaded
  // instead (the gauge host loads the file the bench checked through its descriptor).
  explicit GaugeSession(const std::string& path, uint32_t install_arg = 0, const std::string& load_from = {});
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
  // A service call the bench does not provide is added to host().errors with the step it came in.
  const SampledValues& step();
  const SampledValues& values() const { return values_; }

  // Kills the gauge and runs module_deinit, once; the destructor does it if nobody has.
  void finish();

 private:
  ModuleFile file_;
  std::unique_ptr<LoadedModule> module_;
  std::unique_ptr<Host> host_;
  std::vector<ElementNode> elements_;
  SampledValues values_;
  bool finished_ = false;
};

}  // namespace bench
