#include "bench/runner/remote_gauge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "bench/sys/bench_error.h"
#include "bench/sys/file_descriptor.h"
#include "bench/sys/file_name.h"
#include "bench/sys/file_system.h"
#include "bench/sys/printable_text.h"
#include "bench/sys/write_all.h"
#include "bench/runner/host_protocol.h"
#include "bench/runner/sandbox.h"

namespace bench {

namespace proto = protocol;
namespace word = protocol::word;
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

// What a request may take beyond the time module code is allowed: the host's own work and the pipe.
constexpr std::chrono::seconds reply_margin{2};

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
  SandboxPaths sandbox;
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
    const std::string prefix = wine_prefix();
    struct stat st {};
    if (::stat(prefix.c_str(), &st) != 0) {
      defaults.emplace_back("WINEARCH", "win32");
      // Wine fills the folder on its first run; made here, so that a sandbox can let it write there.
      if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
        throw BenchError(name_ + ": cannot make the Wine prefix " + printable_excerpt(prefix) + ": " + std::strerror(errno));
    }
    program.environment = environment_with(defaults);
    sandbox.writable.push_back(prefix);
    sandbox.read_only = {host, private_copy_->folder()};
  } else {
    program.program = native_host_program();
    if (!is_executable_file(program.program))
      throw BenchError(name_ + ": the gauge host " + program.program + " is not built (or set GAUGE_HOST)");
    program.args = common;
    program.args.push_back("/proc/self/fd/3");
    program.environment = environment_with({});
    program.inherited_fd = module.descriptor();
    program.limit_resources = true;
    sandbox.read_only = {program.program};
  }
  program.die_with_parent = true;
  program.line_limit = proto::max_line_length;
  run_in_sandbox(program, sandbox);
  try {
    child_ = std::make_unique<ChildProcess>(program);
  } catch (const BenchError& e) {
    throw BenchError(name_ + ": " + e.what() + (wine_ ? " (is Wine installed and working?)" : ""));
  }
  const Request start = request("the start", (wine_ ? options.wine_start_timeout : options.native_start_timeout) +
                                                  options.request_timeout);
  bool named = false;
  for (;;) {
    const std::string line = next_line(start);
    const auto w = proto::words(line);
    if (w.size() == 2 && w[0] == word::gauge && !named) {
      gauge_name_ = text_of(w[1], start, line);
      named = true;
    } else if (w.size() == 4 && w[0] == word::element && number_of(w[1], 0, INT32_MAX, start, line) == int64_t(elements_.size())) {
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

RemoteGauge::~RemoteGauge() = default;  // the host's process group killed and reaped, then its copy removed

RemoteGauge::Request RemoteGauge::request(const char* what, std::chrono::milliseconds allowed) {
  return {what, Clock::now() + allowed, allowed};
}

[[noreturn]] void RemoteGauge::fail_ended(const char* request, const std::string& how) {
  const std::string tail = child_->error_tail();
  const std::string end = child_->finish(Clock::now() + std::chrono::milliseconds(500));
  killed_ = true;
  throw BenchError(name_ + ": the gauge host ended (" + end + ") during " + request + ": " + how +
                   (tail.empty() ? "" : " (it said: " + printable_excerpt(tail) + ")"));
}

[[noreturn]] void RemoteGauge::malformed(const Request& r, const std::string& line) {
  child_->finish(Clock::now());
  killed_ = true;
  throw BenchError(name_ + ": the gauge host sent a line the bench does not expect during " + r.what + " (\"" +
                   printable_excerpt(line) + "\"); it was killed");
}

std::string RemoteGauge::text_of(std::string_view hex, const Request& r, const std::string& line) {
  auto text = proto::bytes_from_hex(hex);
  if (!text) malformed(r, line);
  return std::move(*text);
}

int64_t RemoteGauge::number_of(std::string_view word, int64_t low, int64_t high, const Request& r, const std::string& line) {
  const auto number = proto::whole_number(word, low, high);
  if (!number) malformed(r, line);
  return *number;
}

std::string RemoteGauge::next_line(const Request& r) {
  if (killed_) throw BenchError(name_ + ": the gauge was killed");
  std::string line;
  switch (child_->read_line(line, r.deadline)) {
    case ChildProcess::Read::line: break;
    case ChildProcess::Read::closed: fail_ended(r.what, "it stopped answering");
    case ChildProcess::Read::too_long:
      child_->finish(Clock::now());
      killed_ = true;
      throw BenchError(name_ + ": the gauge host sent a line of more than " + std::to_string(proto::max_line_length) +
                       " bytes during " + r.what + " (module code writing to its output?); it was killed");
    case ChildProcess::Read::timed_out:
      child_->finish(Clock::now());
      killed_ = true;
      throw BenchError(name_ + ": the gauge host did not answer " + r.what + " within " + std::to_string(r.allowed.count()) +
                       " ms; it was killed");
  }
  if (is_last_word(line)) {
    child_->finish(Clock::now() + std::chrono::milliseconds(500));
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
  if (!child_->send(text)) {
    std::string line;
    // The host may have left its reason (a crash report) before it went.
    if (child_->read_line(line, Clock::now() + std::chrono::milliseconds(500)) == ChildProcess::Read::line &&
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
  send(std::string(word::named) + " " + proto::hex_bytes(name) + " " + std::to_string(value) + "\n", "setting a named cell");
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
  const bool ended = child_->read_rest(rest, Clock::now() + options_.request_timeout + reply_margin) ==
                     ChildProcess::Read::closed;
  const std::string end = child_->finish(Clock::now() + std::chrono::milliseconds(ended ? 2000 : 0));
  throw_service_errors();
  std::istringstream lines(rest);
  for (std::string line; std::getline(lines, line);)
    if (is_last_word(line)) throw_last_word(line);
  if (!ended || child_->exit_code() != 0)
    throw BenchError(name_ + ": the gauge host did not end cleanly after the kill (" + end + ")" +
                     (child_->error_tail().empty() ? "" : " (it said: " + printable_excerpt(child_->error_tail()) + ")"));
}

}  // namespace bench
