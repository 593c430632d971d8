#include "bench/runner/remote_gauge.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <sstream>

#include "bench/runner/host_protocol.h"
#include "bench/sys/bench_error.h"
#include "bench/sys/file_name.h"
#include "bench/sys/printable_text.h"

namespace bench {

namespace proto = protocol;
namespace word = protocol::word;
using Clock = ChildProcess::Clock;

namespace {

// What a request may take beyond the time module code is allowed: the host's own work and the pipe.
constexpr std::chrono::seconds reply_margin{2};

}  // namespace

RemoteGauge::RemoteGauge(const OpenedModule& module, const RemoteOptions& options)
    : name_(file_name(module.path())), wine_(module.file().format == ModuleFile::Format::pe32), options_(options) {
  const std::vector<std::string> options_words{"--name",        name_,
                                               "--timeout-ms",  std::to_string(options.request_timeout.count()),
                                               "--install-arg", std::to_string(options.install_arg)};
  host_ = std::make_unique<HostProcess>(module, options_words);
  const Request start = request(
      "the start", (wine_ ? options.wine_start_timeout : options.native_start_timeout) + options.request_timeout);
  bool named = false;
  for (;;) {
    const std::string line = next_line(start);
    const auto w = proto::words(line);
    if (w.size() == 2 && w[0] == word::gauge && !named) {
      gauge_name_ = text_of(w[1], start, line);
      named = true;
    } else if (w.size() == 4 && w[0] == word::element &&
               number_of(w[1], 0, INT32_MAX, start, line) == int64_t(elements_.size())) {
      const auto kind = static_cast<int32_t>(number_of(w[2], INT32_MIN, INT32_MAX, start, line));
      elements_.push_back({kind, text_of(w[3], start, line)});
    } else if (w.size() == 2 && w[0] == word::cell) {
      named_cells_.push_back(text_of(w[1], start, line));
    } else if (w.size() == 2 && w[0] == word::error) {
      errors_.push_back(text_of(w[1], start, line));
    } else if (w.size() == 1 && w[0] == word::ready && named) {
      break;
    } else {
      malformed(start, line);
    }
  }
  throw_service_errors();
}

RemoteGauge::~RemoteGauge() {
  host_.reset();  // kills the host's process group and reaps it, and removes its private copy
}

RemoteGauge::Request RemoteGauge::request(const char* what, std::chrono::milliseconds allowed) {
  return {what, Clock::now() + allowed, allowed};
}

[[noreturn]] void RemoteGauge::fail_ended(const char* request, const std::string& how) {
  const std::string tail = host_->child().error_tail();
  const std::string end = host_->child().finish(Clock::now() + std::chrono::milliseconds(500));
  killed_ = true;
  throw BenchError(name_ + ": the gauge host ended (" + end + ") during " + request + ": " + how +
                   (tail.empty() ? "" : " (it said: " + printable_excerpt(tail) + ")"));
}

[[noreturn]] void RemoteGauge::malformed(const Request& r, const std::string& line) {
  host_->child().finish(Clock::now());
  killed_ = true;
  throw BenchError(name_ + ": the gauge host sent a line the bench does not expect during " + r.what + " (\"" +
                   printable_excerpt(line) + "\"); it was killed");
}

std::string RemoteGauge::text_of(std::string_view hex, const Request& r, const std::string& line) {
  auto text = proto::bytes_from_hex(hex);
  if (!text) malformed(r, line);
  return std::move(*text);
}

int64_t RemoteGauge::number_of(std::string_view word, int64_t low, int64_t high, const Request& r,
                               const std::string& line) {
  const auto number = proto::whole_number(word, low, high);
  if (!number) malformed(r, line);
  return *number;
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
  if (is_last_word(line)) {
    host_->child().finish(Clock::now() + std::chrono::milliseconds(500));
    throw_last_word(line);
  }
  return line;
}

bool RemoteGauge::is_last_word(const std::string& line) {
  const auto w = proto::words(line);
  return w.size() == 2 && (w[0] == word::crash || w[0] == word::hang || w[0] == word::fail);
}

[[noreturn]] void RemoteGauge::throw_last_word(const std::string& line) {
  killed_ = true;
  const auto w = proto::words(line);
  const std::string text = proto::bytes_from_hex(w.at(1)).value_or(printable_excerpt(w.at(1)));
  if (w[0] == word::fail) throw BenchError(text);
  if (w[0] == word::crash) throw BenchError(name_ + ": the module crashed its host: " + text);
  throw BenchError(name_ + ": the module hung: " + text + "; its host was ended");
}

void RemoteGauge::send(const std::string& text, const char* request) {
  if (killed_) throw BenchError(name_ + ": the gauge was killed");
  if (!host_->child().send(text)) {
    std::string line;
    // The host may have left its reason (a crash report) before it went.
    if (host_->child().read_line(line, Clock::now() + std::chrono::milliseconds(500)) == ChildProcess::Read::line &&
        is_last_word(line))
      throw_last_word(line);
    fail_ended(request, "it no longer reads its requests");
  }
}

void RemoteGauge::throw_service_errors() {
  if (errors_.empty()) return;
  std::string message = name_ + ": " + errors_.front();
  if (errors_.size() > 1) message += " (and " + std::to_string(errors_.size() - 1) + " more errors)";
  errors_.clear();
  throw BenchError(message);
}

void RemoteGauge::set_variables(const VariableValues& values) {
  std::string text = std::string(word::clear) + "\n";
  for (const auto& [token, value] : values)
    text += std::string(word::set) + " " + std::to_string(token) + " " + proto::double_bits(value) + "\n";
  send(text, "setting variables");
}

void RemoteGauge::set_named(const std::string& name, int32_t value) {
  if (std::find(named_cells_.begin(), named_cells_.end(), name) == named_cells_.end()) {
    std::string known;
    for (const std::string& n : named_cells_) known += (known.empty() ? "" : ", ") + printable_excerpt(n);
    throw BenchError(name_ + ": no named cell \"" + printable_excerpt(name) + "\" is registered" +
                     (known.empty() ? " (the gauge registers none)" : " (registered: " + known + ")"));
  }
  send(std::string(word::named) + " " + proto::hex_bytes(name) + " " + std::to_string(value) + "\n",
       "setting a named cell");
  const Request r = request("setting a named cell", options_.request_timeout + reply_margin);
  const std::string line = next_line(r);
  if (line != word::done) malformed(r, line);
}

const RemoteFrame& RemoteGauge::step() {
  send(std::string(word::step) + "\n", "a step");
  RemoteFrame frame;
  frame.image_flags.assign(elements_.size(), 0);
  const Request r = request("a step", options_.request_timeout + reply_margin);
  const int64_t last_element = static_cast<int64_t>(elements_.size()) - 1;
  for (;;) {
    const std::string line = next_line(r);
    const auto w = proto::words(line);
    if (w.size() == 1 && w[0] == word::done) break;
    if (w.size() == 3 && w[0] == word::flags) {
      const auto flags = proto::flags_from_word(w[2]);
      if (!flags) malformed(r, line);
      frame.image_flags[static_cast<size_t>(number_of(w[1], 0, last_element, r, line))] = *flags;
    } else if (w.size() == 5 && w[0] == word::value) {
      const auto element = static_cast<size_t>(number_of(w[1], 0, last_element, r, line));
      const auto variable = static_cast<size_t>(number_of(w[2], 0, 16, r, line));
      const auto sampled = proto::double_from_bits(w[3]), shown = proto::double_from_bits(w[4]);
      if (!sampled || !shown) malformed(r, line);
      frame.values.push_back({element, variable, {*sampled, *shown}});
    } else if (w.size() == 3 && w[0] == word::text) {
      frame.texts[static_cast<size_t>(number_of(w[1], 0, last_element, r, line))] = text_of(w[2], r, line);
    } else if (w.size() == 3 && w[0] == word::cell) {
      frame.named_cells[text_of(w[1], r, line)] = static_cast<int32_t>(number_of(w[2], INT32_MIN, INT32_MAX, r, line));
    } else if (w.size() == 2 && w[0] == word::error) {
      errors_.push_back(text_of(w[1], r, line));
    } else {
      malformed(r, line);
    }
  }
  frame_ = std::move(frame);
  throw_service_errors();
  return frame_;
}

void RemoteGauge::kill() {
  if (killed_) return;
  send(std::string(word::kill) + "\n", "the kill");
  const Request r = request("the kill (gauge_kill and module_deinit)", options_.request_timeout + reply_margin);
  for (;;) {
    const std::string line = next_line(r);
    const auto w = proto::words(line);
    if (w.size() == 1 && w[0] == word::bye) break;
    if (w.size() == 2 && w[0] == word::error) {
      errors_.push_back(text_of(w[1], r, line));
    } else {
      malformed(r, line);
    }
  }
  // The host unloads the module and ends by itself; a fault in the unloading is reported too.
  killed_ = true;
  std::string rest;
  const bool ended = host_->child().read_rest(rest, Clock::now() + options_.request_timeout + reply_margin) ==
                     ChildProcess::Read::closed;
  const std::string end = host_->child().finish(Clock::now() + std::chrono::milliseconds(ended ? 2000 : 0));
  throw_service_errors();
  std::istringstream lines(rest);
  for (std::string line; std::getline(lines, line);)
    if (is_last_word(line)) throw_last_word(line);
  if (!ended || host_->child().exit_code() != 0)
    throw BenchError(name_ + ": the gauge host did not end cleanly after the kill (" + end + ")" +
                     (host_->child().error_tail().empty()
                          ? ""
                          : " (it said: " + printable_excerpt(host_->child().error_tail()) + ")"));
}

}  // namespace bench
