#include "bench/runner/remote_gauge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "bench/sys/bench_error.h"
#include "bench/sys/file_descriptor.h"
#include "bench/sys/file_name.h"
#include "bench/sys/file_system.h"
#include "bench/sys/write_all.h"
#include "bench/runner/host_protocol.h"

namespace bench {

namespace proto = protocol;
using Clock = ChildProcess::Clock;

namespace {

std::string from_environment(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? std::string(value) : std::string();
}

// wine on PATH, or nothing.
std::string find_wine() {
  const std::string path = from_environment("PATH");
  size_t begin = 0;
  while (begin <= path.size()) {
    size_t end = path.find(':', begin);
    if (end == std::string::npos) end = path.size();
    const std::string dir = path.substr(begin, end - begin);
    if (!dir.empty() && is_executable_file(dir + "/wine")) return dir + "/wine";
    begin = end + 1;
  }
  return {};
}

std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& defaults) {
  std::vector<std::string> env = current_environment();
  for (const auto& [name, value] : defaults)
    if (!std::getenv(name.c_str())) env.push_back(name + "=" + value);
  return env;
}

// The Wine prefix Wine will use: $WINEPREFIX, or ~/.wine.
std::string wine_prefix() {
  if (std::string p = from_environment("WINEPREFIX"); !p.empty()) return p;
  return from_environment("HOME") + "/.wine";
}

// A file name safe to hand to the Windows loader: letters, digits, ".", "-", "_", with an
// extension so that the loader does not add ".dll" of its own.
std::string loader_file_name(const std::string& name) {
  std::string safe;
  for (char c : name) safe += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_') ? c : '_';
  if (safe.empty() || safe[0] == '.') safe = "module" + safe;
  if (safe.find('.') == std::string::npos) safe += ".dll";
  return safe;
}

std::string hex_text(std::string_view word) { return proto::bytes_from_hex(word).value_or(std::string(word)); }

}  // namespace

PrivateCopy::PrivateCopy(const std::vector<uint8_t>& bytes, const std::string& file, const std::string& shown) {
  std::string base = from_environment("TMPDIR");
  if (base.empty() || base[0] != '/') base = "/tmp";
  std::string dir = base + "/gauge-bench-XXXXXX";
  if (!::mkdtemp(dir.data())) throw BenchError(shown + ": cannot make a private folder for the module: " + std::strerror(errno));
  folder_ = dir;
  listed_ = temporaries::Temporary(temporaries::Kind::folder, folder_);
  path_ = dir + "/" + file;
  FileDescriptor copy(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  int error = copy && write_all(copy.get(), bytes.data(), bytes.size()) ? 0 : errno;
  if (copy.close() != 0 && error == 0) error = errno;
  if (error != 0) {
    ::unlink(path_.c_str());
    ::rmdir(folder_.c_str());
    throw BenchError(shown + ": cannot write a private copy of the module: " + std::strerror(error));
  }
}

PrivateCopy::~PrivateCopy() {
  if (folder_.empty()) return;
  ::unlink(path_.c_str());
  ::rmdir(folder_.c_str());
}

std::string native_host_program() {
  if (std::string p = from_environment("GAUGE_HOST"); !p.empty()) return p;
  return program_dir() + "/gauge-host";
}

std::string windows_host_program() {
  if (std::string p = from_environment("GAUGE_HOST_EXE"); !p.empty()) return p;
  return program_dir() + "/../../win32/bin/gauge-host.exe";
}

RemoteGauge::RemoteGauge(const OpenedModule& module, const RemoteOptions& options)
    : name_(file_name(module.path())), wine_(module.file().format == ModuleFile::Format::pe32), options_(options) {
  ChildProgram program;
  const std::vector<std::string> common{"--name", name_, "--timeout-ms", std::to_string(options.request_timeout.count()),
                                        "--install-arg", std::to_string(options.install_arg)};
  if (wine_) {
    const std::string wine = find_wine();
    if (wine.empty())
      throw BenchError(name_ +
                       ": a Windows module runs in a 32-bit host under Wine, which is not installed (on Debian: "
                       "dpkg --add-architecture i386; apt-get update; apt-get install wine wine32:i386)");
    const std::string host = windows_host_program();
    if (!is_file(host))
      throw BenchError(name_ + ": the Windows gauge host " + host +
                       " is not built (cmake --build --preset win32, or set GAUGE_HOST_EXE)");
    const std::string file = loader_file_name(name_);
    private_copy_ = std::make_unique<PrivateCopy>(module.bytes(), file, name_);
    program.program = wine;
    program.args = {host};
    program.args.insert(program.args.end(), common.begin(), common.end());
    program.args.push_back("Z:" + private_copy_->path());
    std::vector<std::pair<std::string, std::string>> defaults{{"WINEDEBUG", "-all"}, {"WINEDLLOVERRIDES", "mscoree,mshtml="}};
    struct stat st {};
    if (::stat(wine_prefix().c_str(), &st) != 0) defaults.emplace_back("WINEARCH", "win32");
    program.environment = environment_with(defaults);
  } else {
    program.program = native_host_program();
    if (!is_executable_file(program.program))
      throw BenchError(name_ + ": the gauge host " + program.program + " is not built (or set GAUGE_HOST)");
    program.args = common;
    program.args.push_back("/proc/self/fd/3");
    program.environment = environment_with({});
    program.inherited_fd = module.descriptor();
    program.limit_resources = true;
  }
  program.die_with_parent = true;
  try {
    child_ = std::make_unique<ChildProcess>(program);
  } catch (const BenchError& e) {
    throw BenchError(name_ + ": " + e.what() + (wine_ ? " (is Wine installed and working?)" : ""));
  }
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

RemoteGauge::~RemoteGauge() = default;  // the host's process group killed and reaped, then its copy removed

[[noreturn]] void RemoteGauge::fail_ended(const char* request, const std::string& how) {
  const std::string tail = child_->error_tail();
  const std::string end = child_->finish(Clock::now() + std::chrono::milliseconds(500));
  throw BenchError(name_ + ": the gauge host ended (" + end + ") during " + request + ": " + how +
                   (tail.empty() ? "" : " (it said: " + tail + ")"));
}

std::string RemoteGauge::next_line(const char* request, Clock::time_point deadline) {
  if (killed_) throw BenchError(name_ + ": the gauge was killed");
  std::string line;
  switch (child_->read_line(line, deadline)) {
    case ChildProcess::Read::line: break;
    case ChildProcess::Read::closed: fail_ended(request, "it stopped answering");
    case ChildProcess::Read::timed_out: {
      child_->finish(Clock::now());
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
    const std::string end = child_->finish(Clock::now() + std::chrono::milliseconds(500));
    killed_ = true;
    if (w[0] == "fail") throw BenchError(text);
    if (w[0] == "crash") throw BenchError(name_ + ": the module crashed its host: " + text);
    throw BenchError(name_ + ": the module hung: " + text + "; its host was ended");
  }
  return line;
}

void RemoteGauge::send(const std::string& text, const char* request) {
  if (killed_) throw BenchError(name_ + ": the gauge was killed");
  if (!child_->send(text)) {
    std::string line;
    // The host may have left its reason (a crash report) before it went.
    if (child_->read_line(line, Clock::now() + std::chrono::milliseconds(500)) == ChildProcess::Read::line) {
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
  child_->finish(Clock::now() + std::chrono::seconds(wine_ ? 5 : 1));
  throw_service_errors();
}

}  // namespace bench
