#include "bench/runner/remote_gauge.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "bench/sys/bench_error.h"
#include "bench/sys/file_name.h"
#include "bench/runner/host_protocol.h"

namespace bench {

namespace proto = protocol;
using Clock = ChildProcess::Clock;

namespace {

std::string hex_text(std::string_view word) { return proto::bytes_from_hex(word).value_or(std::string(word)); }

}  // namespace

RemoteGauge::RemoteGauge(const OpenedModule& module, const RemoteOptions& options)
    : name_(file_name(module.path())), wine_(module.file().format == ModuleFile::Format::pe32), options_(options) {
  const std::vector<std::string> options_words{"--name", name_, "--timeout-ms", std::to_string(options.request_timeout.count()),
                                               "--install-arg", std::to_string(options.install_arg)};
  host_ = std::make_unique<HostProcess>(module, options_words);
  const auto start_timeout = wine_ ? options.wine_start_timeout : options.native_start_timeout;
  const auto deadline = Clock::now() + start_timeout + options.request_timeout;
  for (;;) {
    const std::string line = next_line("the start", deadline);
    const auto w = proto::words(line);
    if (w.empty()) continue;
    if (w[0] == "gauge" && w.size() == 2) {
      gauge_name_ = hex_text(w[1]);
    } else if (w[0] == "element" && w.size() == 4) {
      const auto kind = proto::whole_number(w[2], INT32_MIN, INT32_MAX);
      elements_.push_back({kind ? static_cast<int32_t>(*kind) : -1, hex_text(w[3])});
    } else if (w[0] == "cell" && w.size() == 2) {
      named_cells_.push_back(hex_text(w[1]));
    } else if (w[0] == "error" && w.size() == 2) {
      errors_.push_back(hex_text(w[1]));
    } else if (w[0] == "ready") {
      break;
    }
  }
  throw_service_errors();
}

RemoteGauge::~RemoteGauge() {
  host_.reset();  // kills the host's process group and reaps it, and removes its private copy
}

[[noreturn]] void RemoteGauge::fail_ended(const char* request, const std::string& how) {
  const std::string tail = host_->child().error_tail();
  const std::string end = host_->child().finish(Clock::now() + std::chrono::milliseconds(500));
  throw BenchError(name_ + ": the gauge host ended (" + end + ") during " + request + ": " + how +
                   (tail.empty() ? "" : " (it said: " + tail + ")"));
}

std::string RemoteGauge::next_line(const char* request, Clock::time_point deadline) {
  if (killed_) throw BenchError(name_ + ": the gauge was killed");
  std::string line;
  switch (host_->child().read_line(line, deadline)) {
    case ChildProcess::Read::line: break;
    case ChildProcess::Read::closed: fail_ended(request, "it stopped answering");
    case ChildProcess::Read::timed_out: {
      host_->child().finish(Clock::now());
      killed_ = true;
      throw BenchError(name_ + ": the gauge host did not answer " + request + " within " +
                       std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          options_.request_timeout + std::chrono::seconds(2))
                                          .count()) +
                       " ms; it was killed");
    }
  }
  const auto w = proto::words(line);
  if (!w.empty() && w.size() == 2 && (w[0] == "crash" || w[0] == "hang" || w[0] == "fail")) {
    const std::string text = hex_text(w[1]);
    const std::string end = host_->child().finish(Clock::now() + std::chrono::milliseconds(500));
    killed_ = true;
    if (w[0] == "fail") throw BenchError(text);
    if (w[0] == "crash") throw BenchError(name_ + ": the module crashed its host: " + text);
    throw BenchError(name_ + ": the module hung: " + text + "; its host was ended");
  }
  return line;
}

void RemoteGauge::send(const std::string& text, const char* request) {
  if (killed_) throw BenchError(name_ + ": the gauge was killed");
  if (!host_->child().send(text)) {
    std::string line;
    // The host may have left its reason (a crash report) before it went.
    if (host_->child().read_line(line, Clock::now() + std::chrono::milliseconds(500)) == ChildProcess::Read::line) {
      const auto w = proto::words(line);
      if (w.size() == 2 && (w[0] == "crash" || w[0] == "hang" || w[0] == "fail")) {
        killed_ = true;
        throw BenchError(name_ + ": the module " + (w[0] == "hang" ? "hung: " : "crashed its host: ") + hex_text(w[1]));
      }
    }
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
  std::string text = "clear\n";
  for (const auto& [token, value] : values) text += "set " + std::to_string(token) + " " + proto::double_bits(value) + "\n";
  send(text, "setting variables");
}

void RemoteGauge::set_named(const std::string& name, int32_t value) {
  if (std::find(named_cells_.begin(), named_cells_.end(), name) == named_cells_.end()) {
    std::string known;
    for (const std::string& n : named_cells_) known += (known.empty() ? "" : ", ") + n;
    throw BenchError(name_ + ": no named cell \"" + name + "\" is registered" +
                     (known.empty() ? " (the gauge registers none)" : " (registered: " + known + ")"));
  }
  send("named " + proto::hex_bytes(name) + " " + std::to_string(value) + "\n", "setting a named cell");
  const auto deadline = Clock::now() + options_.request_timeout + std::chrono::seconds(2);
  for (;;) {
    const std::string line = next_line("setting a named cell", deadline);
    const auto w = proto::words(line);
    if (!w.empty() && w[0] == "done") return;
  }
}

const RemoteFrame& RemoteGauge::step() {
  send("step\n", "a step");
  RemoteFrame frame;
  frame.image_flags.assign(elements_.size(), 0);
  const auto deadline = Clock::now() + options_.request_timeout + std::chrono::seconds(2);
  const auto element_index = [&](std::string_view word) {
    const auto i = proto::whole_number(word, 0, static_cast<int64_t>(elements_.size()) - 1);
    if (!i) throw BenchError(name_ + ": the gauge host reported an element that it never listed: " + std::string(word));
    return static_cast<size_t>(*i);
  };
  for (;;) {
    const std::string line = next_line("a step", deadline);
    const auto w = proto::words(line);
    if (w.empty()) continue;
    if (w[0] == "done") break;
    if (w[0] == "flags" && w.size() == 3) {
      frame.image_flags[element_index(w[1])] = static_cast<uint32_t>(std::strtoul(std::string(w[2]).c_str(), nullptr, 16));
    } else if (w[0] == "value" && w.size() == 5) {
      const auto variable = proto::whole_number(w[2], 0, 16);
      const auto sampled = proto::double_from_bits(w[3]), shown = proto::double_from_bits(w[4]);
      if (!variable || !sampled || !shown) throw BenchError(name_ + ": the gauge host sent a malformed value: " + line);
      frame.values.push_back({element_index(w[1]), static_cast<size_t>(*variable), {*sampled, *shown}});
    } else if (w[0] == "text" && w.size() == 3) {
      frame.texts[element_index(w[1])] = hex_text(w[2]);
    } else if (w[0] == "cell" && w.size() == 3) {
      frame.named_cells[hex_text(w[1])] = static_cast<int32_t>(proto::whole_number(w[2], INT32_MIN, INT32_MAX).value_or(0));
    } else if (w[0] == "error" && w.size() == 2) {
      errors_.push_back(hex_text(w[1]));
    }
  }
  frame_ = std::move(frame);
  throw_service_errors();
  return frame_;
}

void RemoteGauge::kill() {
  if (killed_) return;
  send("kill\n", "the kill");
  const auto deadline = Clock::now() + options_.request_timeout + std::chrono::seconds(2);
  for (;;) {
    const std::string line = next_line("the kill", deadline);
    const auto w = proto::words(line);
    if (w.empty()) continue;
    if (w[0] == "bye") break;
    if (w[0] == "error" && w.size() == 2) errors_.push_back(hex_text(w[1]));
  }
  killed_ = true;
  host_->child().finish(Clock::now() + std::chrono::seconds(wine_ ? 5 : 1));
  throw_service_errors();
}

}  // namespace bench
