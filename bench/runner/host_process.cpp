#include "bench/runner/host_process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "bench/runner/host_environment.h"
#include "bench/runner/host_protocol.h"
#include "bench/runner/sandbox.h"
#include "bench/runner/wine_prefix.h"
#include "bench/sys/bench_error.h"
#include "bench/sys/file_descriptor.h"
#include "bench/sys/file_name.h"
#include "bench/sys/file_system.h"
#include "bench/sys/printable_text.h"
#include "bench/sys/sealed_copy.h"
#include "bench/sys/write_all.h"

namespace bench {

namespace {

std::string from_environment(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? std::string(value) : std::string();
}

// The host's environment (host_environment.h), with each of `defaults` the bench's does not set.
std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& defaults) {
  std::vector<std::string> env = host_environment(current_environment());
  for (const auto& [name, value] : defaults)
    if (!std::getenv(name.c_str())) env.push_back(name + "=" + value);
  return env;
}

// Sets NAME=VALUE in an environment, in place of any value it had.
void set_variable(std::vector<std::string>& environment, const std::string& name, const std::string& value) {
  std::erase_if(environment, [&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
  environment.push_back(name + "=" + value);
}

// The programs of Wine's session that a gauge host, a console program that loads one DLL, has no
// use for: the session's set-up program (wineboot, which fills the registry's volatile keys and
// starts the rest), the desktop, the menu builder, the service manager and the device drivers,
// and the .NET and HTML engines' installers. In a sandbox every host boots a session of its own
// (its Wine server cannot outlive it), and these are most of that boot: 0.9 s, 0.1 s without.
constexpr const char* host_dll_overrides =
    "mscoree,mshtml,wineboot.exe,winemenubuilder.exe,explorer.exe,services.exe,plugplay.exe,winedevice.exe=";

// WINEDLLOVERRIDES for the host: the list above, then any the user set, which Wine lets win.
void set_host_dll_overrides(std::vector<std::string>& environment) {
  const std::string name = "WINEDLLOVERRIDES=";
  std::string value = host_dll_overrides;
  for (auto it = environment.begin(); it != environment.end(); ++it)
    if (it->compare(0, name.size(), name) == 0) {
      if (it->size() > name.size()) value += ";" + it->substr(name.size());
      environment.erase(it);
      break;
    }
  environment.push_back(name + value);
}

// A file name safe to hand to the Windows loader: letters, digits, ".", "-", "_", with an
// extension so that the loader does not add ".dll" of its own.
std::string loader_file_name(const std::string& name) {
  std::string safe;
  for (char c : name)
    safe += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_') ? c : '_';
  if (safe.empty() || safe[0] == '.') safe = "module" + safe;
  if (safe.find('.') == std::string::npos) safe += ".dll";
  return safe;
}

// Writes the checked bytes into a new private folder in $TMPDIR, a staging folder
// (staging_folder.h), so that what a bench killed outright leaves there the next one removes.
StagingFolder write_private_copy(const std::vector<uint8_t>& bytes, const std::string& file, const std::string& name) {
  std::string base = from_environment("TMPDIR");
  if (base.empty() || base[0] != '/') base = "/tmp";
  StagingFolder dir(base, file);
  if (!dir) throw BenchError(name + ": cannot make a private folder for the module: " + std::strerror(errno));
  const std::string path = dir.path() + "/" + file;
  FileDescriptor copy(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  int error = copy && write_all(copy.get(), bytes.data(), bytes.size()) ? 0 : errno;
  if (copy.close() != 0 && error == 0) error = errno;
  if (error != 0) {
    dir.remove();
    throw BenchError(name + ": cannot write a private copy of the module: " + std::strerror(error));
  }
  return dir;
}

// Wine's installation folder when it lies outside /usr (/opt/wine-staging for
// /opt/wine-staging/bin/wine), which a sandbox must show too; empty otherwise.
std::string wine_installation(const std::string& wine) {
  char resolved[PATH_MAX];
  if (!::realpath(wine.c_str(), resolved)) return {};
  std::string path = resolved;
  if (path.rfind("/usr/", 0) == 0) return {};
  for (int up = 0; up < 2; ++up) path = path.substr(0, std::max<size_t>(1, path.find_last_of('/')));
  return path == "/" ? std::string() : path;
}

}  // namespace

std::string native_host_program() {
  if (std::string p = from_environment("GAUGE_HOST"); !p.empty()) return p;
  return program_dir() + "/gauge-host";
}

std::string windows_host_program() {
  if (std::string p = from_environment("GAUGE_HOST_EXE"); !p.empty()) return p;
  return program_dir() + "/../../win32/bin/gauge-host.exe";
}

HostProcess::HostProcess(const OpenedModule& module, const std::vector<std::string>& options)
    : name_(file_name(module.path())), wine_(module.file().format == ModuleFile::Format::pe32) {
  ChildProgram program;
  SandboxView view;
  FileDescriptor loaded_copy;  // a native module's bytes, until the host has them
  const bool sandboxed = sandbox_available();
  if (wine_) {
    const std::string wine = find_on_path("wine");
    if (wine.empty())
      throw BenchError(name_ +
                       ": a Windows module runs in a 32-bit host under Wine, which is not installed (on Debian: "
                       "dpkg --add-architecture i386; apt-get update; apt-get install wine wine32:i386)");
    const std::string host = windows_host_program();
    if (!is_file(host))
      throw BenchError(name_ + ": the Windows gauge host " + host +
                       " is not built (cmake --build --preset win32, or set GAUGE_HOST_EXE)");
    const WinePrefix prefix = wine_prefix();
    // Made, and filled by Wine, outside the sandbox, which shows it read-only.
    make_wine_prefix_once(prefix, wine);
    copy_file_ = loader_file_name(name_);
    private_copy_ = write_private_copy(module.bytes(), copy_file_, name_);
    const std::string host_inside = std::string(inside_sandbox::host_folder) + "/gauge-host.exe";
    const std::string copy_inside = sandboxed ? inside_sandbox::module_folder : private_copy_.path();
    program.program = wine;
    program.args = {sandboxed ? host_inside : host};
    program.args.insert(program.args.end(), options.begin(), options.end());
    program.args.push_back("Z:" + copy_inside + "/" + copy_file_);
    program.environment = environment_with({{"WINEDEBUG", "-all"}});
    set_variable(program.environment, "WINEPREFIX", sandboxed ? inside_sandbox::wine_prefix : prefix.path);
    set_host_dll_overrides(program.environment);
    view.read_only = {{host, host_inside}, {private_copy_.path(), inside_sandbox::module_folder}};
    if (const std::string installed = wine_installation(wine); !installed.empty())
      view.read_only.push_back({installed, installed});
    view.wine_prefix = prefix.path;
  } else {
    const std::string host = native_host_program();
    if (!is_executable_file(host))
      throw BenchError(name_ + ": the gauge host " + host + " is not built (or set GAUGE_HOST)");
    const std::string host_inside = std::string(inside_sandbox::host_folder) + "/gauge-host";
    program.program = sandboxed ? host_inside : host;
    program.args = options;
    program.args.push_back("/proc/self/fd/3");
    program.environment = environment_with({});
    // The checked bytes, sealed: the user's file, opened again for writing through /proc, would
    // be module code's to change, and its bytes may have changed since they were checked.
    loaded_copy = sealed_copy(module.bytes(), name_);
    program.inherited_fds = {loaded_copy.get()};
    program.limit_resources = true;
    view.read_only = {{host, host_inside}};
  }
  program.line_limit = protocol::max_line_length;
  try {
    SandboxedProgram sandboxed = run_in_sandbox(std::move(program), view);
    child_ = std::make_unique<ChildProcess>(sandboxed.program);
  } catch (const BenchError& e) {
    remove_private_copy();
    throw BenchError(name_ + ": " + e.what() + (wine_ ? " (is Wine installed and working?)" : ""));
  }
}

HostProcess::~HostProcess() {
  child_.reset();  // kills the host's process group and reaps it
  remove_private_copy();
}

void HostProcess::remove_private_copy() { private_copy_.remove(); }

}  // namespace bench
