#pragma once
// A gauge run in a gauge host process (gauge-host natively; gauge-host.exe under Wine for a PE
// module), driven over the host's line protocol. Each request has a stated time; a crash, a hang,
// an early end of the host or a call of a services slot the bench does not provide is a
// BenchError with a one-line message naming the module, what went wrong and the routine or
// callback that ran. The host process and everything it started are killed and reaped when
// the gauge is destroyed.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/file/sampled_values.h"
#include "bench/runner/host_process.h"
#include "bench/runner/opened_module.h"
#include "bench/sys/child_process.h"

namespace bench {

struct RemoteElement {
  int32_t kind = 0;
  std::string path;
};

struct RemoteValue {
  size_t element = 0;   // index in walk order
  size_t variable = 0;  // index among element_variables() of that element
  SampledVariable value;
};

// What the host reported after one step.
struct RemoteFrame {
  std::vector<uint32_t> image_flags;    // by element index
  std::vector<RemoteValue> values;      // every variable sampled (token other than 0)
  std::map<size_t, std::string> texts;  // string elements' texts, by element index
  std::map<std::string, int32_t> named_cells;
};

struct RemoteOptions {
  // The longest any one call into module code may run before the host reports a hang.
  std::chrono::milliseconds request_timeout{5000};
  // How long the host may take to start and install the gauge (Wine may first make its prefix).
  std::chrono::milliseconds native_start_timeout{10000};
  std::chrono::milliseconds wine_start_timeout{180000};
  uint32_t install_arg = 0;
};

class RemoteGauge {
 public:
  // Starts the host for a module that has been opened and checked, and installs the gauge.
  explicit RemoteGauge(const OpenedModule& module, const RemoteOptions& options = {});
  ~RemoteGauge();
  RemoteGauge(const RemoteGauge&) = delete;
  RemoteGauge& operator=(const RemoteGauge&) = delete;

  const std::string& gauge_name() const { return gauge_name_; }
  const std::vector<RemoteElement>& elements() const { return elements_; }
  const std::vector<std::string>& named_cells() const { return named_cells_; }
  bool runs_under_wine() const { return wine_; }
  // The host's process, whose number is also its process group's.
  pid_t host_process() const { return host_->child().pid(); }

  // The host variables for the following steps; unset tokens sample as 0.
  void set_variables(const VariableValues& values);
  // Writes a named cell the gauge registered; BenchError if it registered none of that name.
  void set_named(const std::string& name, int32_t value);
  // The gauge's update, sampling and string callbacks in the host, and what they left.
  const RemoteFrame& step();
  const RemoteFrame& frame() const { return frame_; }
  // Kills the gauge (gauge_kill, module_deinit) and ends the host; errors as step's.
  void kill();

 private:
  // A request in flight: what it is, for messages, and the time it is allowed.
  struct Request {
    const char* what;
    ChildProcess::Clock::time_point deadline;
    std::chrono::milliseconds allowed;
  };
  static Request request(const char* what, std::chrono::milliseconds allowed);
  // The host's next line for the request; a crash, hang, refusal, end, overlong line or the
  // deadline ends the host and throws BenchError.
  std::string next_line(const Request& r);
  [[noreturn]] void fail_ended(const char* request, const std::string& how);
  // The host's last word: a refusal, a crash or a hang report.
  static bool is_last_word(const std::string& line);
  [[noreturn]] void throw_last_word(const std::string& line);
  // A line that is not what the protocol allows there ends the host.
  [[noreturn]] void malformed(const Request& r, const std::string& line);
  std::string text_of(std::string_view hex, const Request& r, const std::string& line);
  int64_t number_of(std::string_view word, int64_t low, int64_t high, const Request& r, const std::string& line);
  void send(const std::string& text, const char* request);
  void throw_service_errors();

  std::string name_;
  bool wine_ = false;
  RemoteOptions options_;
  std::unique_ptr<HostProcess> host_;
  std::string gauge_name_;
  std::vector<RemoteElement> elements_;
  std::vector<std::string> named_cells_;
  std::vector<std::string> errors_;
  RemoteFrame frame_;
  bool killed_ = false;
};

}  // namespace bench
