#pragma once
// A gauge run in a gauge host process (gauge-host natively; gauge-host.exe under Wine for a PE
// module), driven over the host's line protocol. Each request has a stated time; a crash, a hang,
// an early end of the host or a call of a services slot the bench does not provide is a
// BenchError with a one-line message naming the module, what went wrong and the routine or
// callback that ran. The host process and everything it started are killed and reaped when
// the gauge is destroyed.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench/runner/host_process.h"
#include "bench/runner/host_protocol.h"
#include "bench/runner/host_replies.h"
#include "bench/runner/opened_module.h"
#include "bench/sys/child_process.h"

namespace bench {

struct RemoteOptions {
  // The longest any one call into module code may run before the host reports a hang.
  std::chrono::milliseconds request_timeout = protocol::call_time_limit;
  // How long the host may take to start and install the gauge (Wine may first make its prefix).
  std::chrono::milliseconds native_start_timeout = protocol::native_start_limit;
  std::chrono::milliseconds wine_start_timeout = protocol::wine_start_limit;
  uint32_t install_arg = 0;
};

class RemoteGauge {
 public:
  // Starts the host for a module that has been opened and checked, and installs the gauge.
  explicit RemoteGauge(const OpenedModule& module, const RemoteOptions& options = {});
  // The same in two steps, for a caller with other work while the host starts (a Wine session
  // boots in about a tenth of a second), or several hosts to start at once: start() starts the
  // host and returns without waiting; await_install() waits for the gauge's install, with the
  // errors the constructor would throw. Nothing else may be asked of the gauge in between.
  static std::unique_ptr<RemoteGauge> start(const OpenedModule& module, const RemoteOptions& options = {});
  void await_install();
  ~RemoteGauge();
  RemoteGauge(const RemoteGauge&) = delete;
  RemoteGauge& operator=(const RemoteGauge&) = delete;

  const std::string& gauge_name() const { return gauge_name_; }
  const std::vector<RemoteElement>& elements() const { return elements_; }
  const std::vector<std::string>& named_cells() const { return named_cells_; }
  bool runs_under_wine() const { return wine_; }
  // The host's process, whose number is also its process group's.
  pid_t host_process() const { return host_->child().pid(); }
  // Whether the host's process has ended (it is reaped when the gauge is killed), asked without
  // waiting: a view that is idle can tell a dead host before its next step finds it.
  bool host_ended() { return host_->child().ended_by(ChildProcess::Clock::now()); }

  // The host variables for the following steps; unset tokens sample as 0. They go to the host
  // with the next request, in the same write.
  void set_variables(const VariableValues& values);
  // Writes a named cell the gauge registered; BenchError if it registered none of that name.
  void set_named(const std::string& name, int32_t value);
  // The gauge's update, sampling and string callbacks in the host, and what they left.
  const RemoteFrame& step();
  // The same in two halves, for a caller that steps several hosts at once and so sends each its
  // request before it reads any reply: send_step() sends the named cells given and the step (no
  // reply read), receive_step() reads their replies, as set_named() and step() would. Errors as
  // theirs; a named cell the gauge does not register is refused before anything is sent.
  void send_step(const std::vector<std::pair<std::string, int32_t>>& named = {});
  const RemoteFrame& receive_step();
  const RemoteFrame& frame() const { return frame_; }
  // Kills the gauge (gauge_kill, module_deinit) and ends the host; errors as step's.
  void kill();
  // The same in two halves, for a caller that ends several hosts at once: send_kill() sends the
  // request, receive_kill() waits for the host's last words and its end (sending the request
  // first if send_kill() has not).
  void send_kill();
  void receive_kill();

 private:
  // A request in flight: what it is, for messages, and the time it is allowed.
  struct Request {
    const char* what;
    ChildProcess::Clock::time_point deadline;
    std::chrono::milliseconds allowed;
  };
  struct StartOnly {};
  RemoteGauge(const OpenedModule& module, const RemoteOptions& options, StartOnly);
  static Request request(const char* what, std::chrono::milliseconds allowed);
  // Feeds the host's lines to `reader` until its reply is complete. A crash, hang, refusal,
  // end, overlong or malformed line, the deadline, or a line after the reply that nobody asked
  // for (unless `more_asked`: another request's reply, or the unloading's report, follows) ends
  // the host and throws BenchError.
  template <class Reader>
  void read_reply(Reader& reader, const Request& r, bool more_asked = false);
  std::string next_line(const Request& r);
  [[noreturn]] void fail_ended(const char* request, const std::string& how);
  [[noreturn]] void throw_last_word(const LastWord& last);
  // A line that is not what the protocol allows there ends the host.
  [[noreturn]] void malformed(const Request& r, const std::string& line, const std::string& why);
  // The host spoke when no request was waiting for it: it is not answering what the bench asks.
  void refuse_unasked(const std::string& when);
  void send(const std::string& text, const char* request);
  // BenchError for a named cell the gauge did not register.
  void refuse_unregistered(const std::string& name) const;
  void throw_service_errors(ReportedErrors& errors);

  std::string name_;
  bool wine_ = false;
  RemoteOptions options_;
  std::unique_ptr<HostProcess> host_;
  std::string gauge_name_;
  std::vector<RemoteElement> elements_;
  std::vector<std::string> named_cells_;
  RemoteFrame frame_;
  bool killed_ = false;
  std::optional<Request> pending_install_;  // the start, until await_install() has read its reply
  // What send_step() sent and receive_step() has yet to read: the named cells' requests, then
  // the step's, each timed from when it was sent.
  std::vector<Request> pending_named_;
  std::optional<Request> pending_step_;
  std::optional<Request> pending_kill_;
  std::string queued_;  // requests that need no reply (the variables), sent with the next one
};

}  // namespace bench
