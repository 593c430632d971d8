#include "bench/runner/sandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "bench/sys/bench_error.h"
#include "bench/sys/file_system.h"
#include "bench/sys/printable_text.h"

namespace bench {

namespace {

// bwrap's options for every host: namespaces of its own (network and PID among them), a session
// of its own (no terminal to push input into), an end with the process that started it, an
// empty root with fresh /dev and /proc and an empty private /tmp. Started by root, bwrap would
// leave the program every capability within the sandbox's user namespace, enough to remount a
// read-only bind read-write and write through it; they are dropped. Any other user's program
// has none. The kernel's settings in /proc/sys are read-only too: a program that root starts is
// root to them without any capability (a kernel.core_pattern of its own would run a program of
// its choosing as root outside), and bwrap leaves them writable where their folder is not.
std::vector<std::string> base_options() {
  std::vector<std::string> options{
      "--die-with-parent", "--unshare-all", "--new-session", "--dev", "/dev", "--proc", "/proc"};
  options.insert(options.end(), {"--ro-bind-try", "/proc/sys", "/proc/sys", "--ro-bind-try", "/proc/sysrq-trigger",
                                 "/proc/sysrq-trigger"});
  options.insert(options.end(), {"--tmpfs", "/tmp", "--setenv", "TMPDIR", "/tmp"});
  if (::getuid() == 0) options.insert(options.end(), {"--cap-drop", "ALL"});
  return options;
}

// The system's part of the view, read-only: /usr, the folders of the root that are links into
// it on a merged /usr (or folders of their own elsewhere), and the few files of /etc that the
// dynamic loader, Wine and fontconfig read. Nothing of /home, /root, /srv, /opt, /var or /work.
std::vector<std::string> system_view() {
  std::vector<std::string> args{"--ro-bind", "/usr", "/usr"};
  for (const char* top : {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"}) {
    struct stat st {};
    if (::lstat(top, &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      char target[PATH_MAX];
      const ssize_t n = ::readlink(top, target, sizeof target - 1);
      if (n > 0) args.insert(args.end(), {"--symlink", std::string(target, static_cast<size_t>(n)), top});
    } else if (S_ISDIR(st.st_mode)) {
      args.insert(args.end(), {"--ro-bind", top, top});
    }
  }
  for (const char* file :
       {"/etc/ld.so.cache", "/etc/ld.so.conf", "/etc/ld.so.conf.d", "/etc/alternatives", "/etc/passwd", "/etc/group",
        "/etc/nsswitch.conf", "/etc/localtime", "/etc/fonts", "/var/cache/fontconfig"})
    args.insert(args.end(), {"--ro-bind-try", file, file});
  return args;
}

// The sealed Wine prefix. Everything the prefix holds is bound read-only at its place (the
// drive with Windows' own files, the drive letters, the update stamp), over a private tmpfs at
// the prefix's path in the sandbox; the registry files, which Wine's server writes back as it ends, are copies
// on that tmpfs, read from the shared prefix as the sandbox starts (so never stale).
//
// The guarantee: no process in a sandbox can write into the shared prefix. What Wine or module
// code writes there (the registry, new files at the prefix's top) lands on the sandbox's tmpfs
// and is gone when the sandbox ends; the drive cannot be written at all. A Wine session kept
// for several hosts keeps that guarantee as long as it lives inside one such sandbox, never in
// the shared prefix; what one of its hosts writes into its registry the next one may read.
void seal_prefix(const std::string& prefix, std::vector<std::string>& args, ChildProgram& program,
                 std::vector<FileDescriptor>& copied) {
  const std::string inside = inside_sandbox::wine_prefix;
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(prefix.c_str()), ::closedir);
  if (!listing)
    throw BenchError("cannot read the Wine prefix " + printable_excerpt(prefix) + ": " + std::strerror(errno));
  args.insert(args.end(), {"--perms", "0700", "--tmpfs", inside});
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing.get()))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = prefix + "/" + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;  // gone since the listing (a server's temporary file)
    if (S_ISLNK(st.st_mode)) {
      char target[PATH_MAX];
      const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
      if (n > 0)
        args.insert(args.end(), {"--symlink", std::string(target, static_cast<size_t>(n)), inside + "/" + name});
      continue;
    }
    if (S_ISREG(st.st_mode) && name.size() > 4 && name.compare(name.size() - 4, 4, ".reg") == 0) {
      FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
      if (!fd)
        throw BenchError("cannot read the Wine prefix's registry " + printable_excerpt(path) + ": " +
                         std::strerror(errno));
      const int child_fd = 3 + static_cast<int>(program.inherited_fds.size());
      program.inherited_fds.push_back(fd.get());
      copied.push_back(std::move(fd));
      args.insert(args.end(), {"--perms", "0600", "--file", std::to_string(child_fd), inside + "/" + name});
      continue;
    }
    if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))
      args.insert(args.end(), {"--ro-bind-try", path, inside + "/" + name});
  }
}

// Whether bwrap can make the sandbox here, found once per process by making one; else why not.
struct Availability {
  std::string bwrap;
  std::string refusal;  // empty when the sandbox works
};

Availability probe() {
  Availability a;
  a.bwrap = find_bubblewrap();
  if (a.bwrap.empty()) {
    a.refusal = "bubblewrap (bwrap) is not installed (on Debian: apt-get install bubblewrap)";
    return a;
  }
  ChildProgram check;
  check.program = a.bwrap;
  check.environment = current_environment();
  check.args = base_options();
  const std::vector<std::string> system = system_view();
  check.args.insert(check.args.end(), system.begin(), system.end());
  check.args.insert(check.args.end(), {"--remount-ro", "/", "--", "true"});
  try {
    ChildProcess child(check);
    const std::string how = child.finish(ChildProcess::Clock::now() + std::chrono::seconds(10));
    if (child.exit_code() != 0) {
      const std::string said = child.error_tail();
      a.refusal = "bubblewrap cannot make a sandbox here (" + (said.empty() ? how : printable_excerpt(said)) + ")";
    }
  } catch (const BenchError& e) {
    a.refusal = std::string("bubblewrap cannot be run (") + e.what() + ")";
  }
  return a;
}

const Availability& availability() {
  static const Availability a = [] {
    Availability found = probe();
    if (!found.refusal.empty())
      std::fprintf(stderr, "gauge-bench: note: %s; module code runs with your rights, outside a sandbox\n",
                   found.refusal.c_str());
    return found;
  }();
  return a;
}

}  // namespace

std::string find_bubblewrap() { return find_on_path("bwrap"); }

bool sandbox_available() { return availability().refusal.empty(); }

SandboxedProgram run_in_sandbox(ChildProgram program, const SandboxView& view) {
  SandboxedProgram result;
  const Availability& a = availability();
  if (!a.refusal.empty()) {
    result.program = std::move(program);
    return result;
  }
  std::vector<std::string> args = base_options();
  const std::vector<std::string> system = system_view();
  args.insert(args.end(), system.begin(), system.end());
  for (const SandboxView::Bind& b : view.read_only) args.insert(args.end(), {"--ro-bind", b.outside, b.inside});
  if (!view.wine_prefix.empty()) seal_prefix(view.wine_prefix, args, program, result.copied_files);
  // Nothing but the tmpfs mounts is writable, the root's own folders and links included.
  args.insert(args.end(), {"--remount-ro", "/", "--"});
  args.push_back(program.program);
  args.insert(args.end(), program.args.begin(), program.args.end());
  program.program = a.bwrap;
  program.args = std::move(args);
  result.program = std::move(program);
  result.sandboxed = true;
  return result;
}

}  // namespace bench
