/*
 * Drives a gauge in a separate process by writing text requests and feeding the lines that come
 * back to a reader made for that request. After the start, an exchange runs through send(), then
 * request(), which fixes a deadline, then read_reply(), which loops over next_line(). Replies
 * carry no request number and are matched by order alone, so the split halves keep their requests
 * pending until the matching receive call. A failure of the host or its protocol sets killed_,
 * after which sends and reads throw. Service errors in an install or step reply are thrown once
 * the reply is complete and leave the host running.
 */
#include "bench/runner/remote_gauge.h"

#include <algorithm>
#include <cstdlib>

#include "bench/runner/host_protocol.h"
#include "bench/sys/bench_error.h"
#include "bench/sys/file_name.h"
#include "bench/sys/printable_text.h"

namespace bench {

namespace proto = protocol;
namespace word = protocol::word;
using Clock = ChildProcess::Clock;

RemoteGauge::RemoteGauge(const OpenedModule& module, const RemoteOptions& options)
    : RemoteGauge(module, options, StartOnly{}) {
  // The delegated constructor has finished by now, so a throw from this wait still runs the
  // destructor, which ends the host.
  await_install();
}

RemoteGauge::RemoteGauge(const OpenedModule& module, const RemoteOptions& options, StartOnly)
    : name_(file_name(module.path())), wine_(module.file().format == ModuleFile::Format::pe32), options_(options) {
  const std::vector<std::string> options_words{
      std::string(proto::option::name),        name_,
      std::string(proto::option::timeout_ms),  std::to_string(options.request_timeout.count()),
      std::string(proto::option::install_arg), std::to_string(options.install_arg)};
  host_ = std::make_unique<HostProcess>(module, options_words);
  // One deadline covers the start and the install call, so their limits are added: 5000 ms to
  // start and 2000 ms per request give 7000 ms. It counts from here, not from await_install(), so
  // the caller's other work in between uses it up.
  pending_install_ = request(
      "the start", (wine_ ? options.wine_start_timeout : options.native_start_timeout) + options.request_timeout);
}

std::unique_ptr<RemoteGauge> RemoteGauge::start(const OpenedModule& module, const RemoteOptions& options) {
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<RemoteGauge>(new RemoteGauge(module, options, StartOnly{}));
}

void RemoteGauge::await_install() {
  if (!pending_install_) throw BenchError(name_ + ": the gauge's install was awaited twice");
  const Request start = *pending_install_;
  // Cleared before the reply is read, so a second wait is refused even when the first one threw.
  pending_install_.reset();
  InstallReader install;
  read_reply(install, start);
  gauge_name_ = std::move(install.gauge_name);
  elements_ = std::move(install.elements);
  named_cells_ = std::move(install.named_cells);
  // Thrown last: a caller of start() that catches this still finds the name, elements and cells
  // the install reported.
  throw_service_errors(install.errors);
}

RemoteGauge::~RemoteGauge() {
  host_.reset();  // kills the host's process group and reaps it, and removes its private copy
}

// The deadline is a fixed point in time shared by all the lines of a reply, so a host that sends
// line after line gains no time by it. The allowance is kept beside it for the timeout message.
RemoteGauge::Request RemoteGauge::request(const char* what, std::chrono::milliseconds allowed) {
  return {what, Clock::now() + allowed, allowed};
}

template <class Reader>
void RemoteGauge::read_reply(Reader& reader, const Request& r, bool more_asked) {
  for (;;) {
    const std::string line = next_line(r);
    try {
      // A last word does not reach the reader: next_line() throws on it first.
      if (reader.read(line)) break;
    } catch (const MalformedReply& e) {
      malformed(r, line, e.what());
    }
  }
  if (!more_asked) refuse_unasked(std::string("after ") + r.what);
}

[[noreturn]] void RemoteGauge::fail_ended(const char* request, const std::string& how) {
  const std::string tail = host_->child().error_tail();
  const std::string end = host_->child().finish(Clock::now() + proto::last_word_limit);
  killed_ = true;
  throw BenchError(name_ + ": the gauge host ended (" + end + ") during " + request + ": " + how +
                   (tail.empty() ? "" : " (it said: " + printable_excerpt(tail) + ")"));
}

[[noreturn]] void RemoteGauge::malformed(const Request& r, const std::string& line, const std::string& why) {
  // The deadline is the present moment: a host that has left the protocol gets no time to end by
  // itself, unlike one that has closed its output.
  host_->child().finish(Clock::now());
  killed_ = true;
  throw BenchError(name_ + ": the gauge host sent a line the bench does not expect during " + r.what + " (\"" +
                   printable_excerpt(line) + "\"): " + why + "; it was killed");
}

// Run before a request is written and after a reply is complete. Without it a stray line would
// stay in the pipe and be read as the start of the next reply, and the following replies would be
// out of step.
void RemoteGauge::refuse_unasked(const std::string& when) {
  if (!host_->child().output_waiting()) return;
  std::string line;
  host_->child().read_line(line, Clock::now() + proto::last_word_limit);  // for the message
  host_->child().finish(Clock::now());
  killed_ = true;
  throw BenchError(name_ + ": the gauge host sent a line nobody asked for " + when + " (\"" + printable_excerpt(line) +
                   "\"); it was killed");
}

std::string RemoteGauge::next_line(const Request& r) {
  if (killed_) throw BenchError(name_ + ": the gauge was killed");
  std::string line;
  switch (host_->child().read_line(line, r.deadline)) {
    case ChildProcess::Read::line: break;
    case ChildProcess::Read::closed: fail_ended(r.what, "it stopped answering");
    case ChildProcess::Read::too_long:
      host_->child().finish(Clock::now());
      killed_ = true;
      throw BenchError(name_ + ": the gauge host sent a line of more than " + std::to_string(proto::max_line_length) +
                       " bytes during " + r.what + " (module code writing to its output?); it was killed");
    case ChildProcess::Read::timed_out:
      host_->child().finish(Clock::now());
      killed_ = true;
      throw BenchError(name_ + ": the gauge host did not answer " + r.what + " within " +
                       std::to_string(r.allowed.count()) + " ms; it was killed");
  }
  // Checked on each line before any reader sees it, since a refusal, crash or hang can cut into a
  // reply at any point.
  if (const auto last = last_word(line)) {
    host_->child().finish(Clock::now() + proto::last_word_limit);
    throw_last_word(*last);
  }
  return line;
}

[[noreturn]] void RemoteGauge::throw_last_word(const LastWord& last) {
  killed_ = true;
  // The host's words, printable and on one line; a refusal names the module as the host's own
  // messages do.
  const std::string text = printable_text(last.text);
  switch (last.kind) {
    // With the name "Dravel.so", the text "Dravel.so: no entry" stays as it is, while "no entry"
    // becomes "Dravel.so: no entry".
    case LastWord::Kind::refused: throw BenchError(text.starts_with(name_ + ": ") ? text : name_ + ": " + text);
    case LastWord::Kind::crashed: throw BenchError(name_ + ": the module crashed its host: " + text);
    case LastWord::Kind::hung: break;
  }
  throw BenchError(name_ + ": the module hung: " + text + "; its host was ended");
}

void RemoteGauge::send(const std::string& text, const char* request) {
  if (killed_) throw BenchError(name_ + ": the gauge was killed");
  refuse_unasked(std::string("before ") + request);
  // This is a reference to either the argument or queued_ itself, so queued_ must not be cleared
  // until the write is over. Queued variables go first, so the request after them already sees
  // them.
  const std::string& whole = queued_.empty() ? text : queued_.append(text);
  const bool sent = host_->child().send(whole, Clock::now() + options_.request_timeout + proto::reply_margin);
  queued_.clear();
  if (!sent) {
    std::string line;
    // The host may have left its reason (a crash report) before it went.
    if (host_->child().read_line(line, Clock::now() + proto::last_word_limit) == ChildProcess::Read::line)
      if (const auto last = last_word(line)) throw_last_word(*last);
    fail_ended(request, "it no longer reads its requests");
  }
}

void RemoteGauge::throw_service_errors(ReportedErrors& errors) {
  if (errors.empty()) return;
  std::string message = name_ + ": " + printable_text(errors.first.front());
  if (errors.count > 1) message += " (and " + std::to_string(errors.count - 1) + " more errors)";
  // Three errors give the first one's text and "(and 2 more errors)". The report is emptied before
  // the throw so that it is not raised twice.
  errors = {};
  throw BenchError(message);
}

// Writes nothing to the host: the text waits in queued_ for the next send(). It opens with a
// clear, so the values replace the earlier set instead of adding to it: token 5 set before a step
// and token 7 after it leave 7 alone set.
void RemoteGauge::set_variables(const VariableValues& values) {
  std::string text = std::string(word::clear) + "\n";
  for (const auto& [token, value] : values)
    text += std::string(word::set) + " " + std::to_string(token) + " " + proto::double_bits(value) + "\n";
  if (killed_) throw BenchError(name_ + ": the gauge was killed");
  queued_ = std::move(text);  // replaces what an earlier call queued: the host would clear it anyway
}

void RemoteGauge::refuse_unregistered(const std::string& name) const {
  if (std::find(named_cells_.begin(), named_cells_.end(), name) != named_cells_.end()) return;
  std::string known;
  for (const std::string& n : named_cells_) known += (known.empty() ? "" : ", ") + printable_excerpt(n);
  throw BenchError(name_ + ": no named cell \"" + printable_excerpt(name) + "\" is registered" +
                   (known.empty() ? " (the gauge registers none)" : " (registered: " + known + ")"));
}

void RemoteGauge::send_step(const std::vector<std::pair<std::string, int32_t>>& named) {
  // All names are checked before any text is built, so a bad third name does not leave the first
  // two cells written.
  for (const auto& setting : named) refuse_unregistered(setting.first);
  std::string text;
  for (const auto& [name, value] : named)
    text += std::string(word::named) + " " + proto::hex_bytes(name) + " " + std::to_string(value) + "\n";
  text += std::string(word::step) + "\n";
  send(text, named.empty() ? "a step" : "setting a named cell");
  // The host answers each cell separately, so two cells and a step leave three replies to read.
  // Their deadlines all start about now and run side by side; they do not add up.
  for (size_t i = 0; i < named.size(); ++i)
    pending_named_.push_back(request("setting a named cell", options_.request_timeout + proto::reply_margin));
  pending_step_ = request("a step", options_.request_timeout + proto::reply_margin);
}

const RemoteFrame& RemoteGauge::receive_step() {
  if (!pending_step_) throw BenchError(name_ + ": a step's reply read before the step was sent");
  // The pending requests are taken out before reading, so a reply that fails is not waited for
  // again by a later call.
  const std::vector<Request> named = std::move(pending_named_);
  pending_named_.clear();
  const Request r = *pending_step_;
  pending_step_.reset();
  for (const Request& n : named) {
    NamedReader reader;
    read_reply(reader, n, true);  // the step's reply follows
  }
  StepReader reader(elements_, named_cells_);
  read_reply(reader, r);
  // Replaced after a complete reply and before service errors are thrown: frame() shows the new
  // step even if it reported errors, and the previous one if the reply broke off. The returned
  // reference is to this member, so the next step overwrites what it shows.
  frame_ = std::move(reader.frame);
  throw_service_errors(reader.errors);
  return frame_;
}

void RemoteGauge::set_named(const std::string& name, int32_t value) {
  refuse_unregistered(name);
  send(std::string(word::named) + " " + proto::hex_bytes(name) + " " + std::to_string(value) + "\n",
       "setting a named cell");
  const Request r = request("setting a named cell", options_.request_timeout + proto::reply_margin);
  NamedReader reader;
  read_reply(reader, r);
}

const RemoteFrame& RemoteGauge::step() {
  send(std::string(word::step) + "\n", "a step");
  const Request r = request("a step", options_.request_timeout + proto::reply_margin);
  StepReader reader(elements_, named_cells_);
  read_reply(reader, r);
  frame_ = std::move(reader.frame);
  throw_service_errors(reader.errors);
  return frame_;
}

void RemoteGauge::kill() {
  send_kill();
  receive_kill();
}

void RemoteGauge::send_kill() {
  // A second call, or one after the host has gone, does nothing, so the kill is not sent twice.
  if (killed_ || pending_kill_) return;
  send(std::string(word::kill) + "\n", "the kill");
  pending_kill_ = request("the kill (gauge_kill and module_deinit)", options_.request_timeout + proto::reply_margin);
}

void RemoteGauge::receive_kill() {
  if (!pending_kill_) send_kill();
  // Also guards the next line: for a killed gauge send_kill() returns without setting a pending
  // request.
  if (killed_) return;
  const Request r = *pending_kill_;
  pending_kill_.reset();
  KillReader reader;
  read_reply(reader, r, true);  // a fault in the unloading may follow
  // The host unloads the module and ends by itself; a fault in the unloading is reported too.
  // Nothing but such a report may follow its last word.
  const Request end_of_host = request("the module's unloading", options_.request_timeout + proto::reply_margin);
  ChildProcess::Read read = ChildProcess::Read::line;
  std::optional<LastWord> last;
  std::string unasked;
  // Stops at a last word, a non-empty stray line, or a read that yields no line, which is how a
  // clean end shows itself.
  for (std::string line; !last && unasked.empty();) {
    read = host_->child().read_line(line, end_of_host.deadline);
    if (read != ChildProcess::Read::line) break;
    last = last_word(line);
    if (!last) unasked = line;
  }
  // Set before the checks below can throw, so a repeated kill() returns quietly whatever this one
  // reports.
  killed_ = true;
  const bool ended = read == ChildProcess::Read::closed;
  // A host that closed its output gets a little time to exit with its own code; after a timeout or
  // a further line it gets none.
  const std::string end =
      host_->child().finish(Clock::now() + (ended ? proto::end_limit : std::chrono::milliseconds(0)));
  // One error can be thrown, so the order ranks them: what the kill itself reported, then a fault
  // in the unloading, then a stray line, and last an unclean exit, which may merely follow from
  // the others.
  throw_service_errors(reader.errors);
  if (last) throw_last_word(*last);
  if (!unasked.empty())
    throw BenchError(name_ + ": the gauge host sent a line nobody asked for after its last word (\"" +
                     printable_excerpt(unasked) + "\"); it was killed");
  if (!ended || host_->child().exit_code() != 0)
    throw BenchError(name_ + ": the gauge host did not end cleanly after the kill (" + end + ")" +
                     (host_->child().error_tail().empty()
                          ? ""
                          : " (it said: " + printable_excerpt(host_->child().error_tail()) + ")"));
}

}  // namespace bench
