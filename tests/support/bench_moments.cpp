// Preloaded into gauge-bench by the tests (LD_PRELOAD) to make something happen at one moment
// inside it, as a signal or another program could, each when its environment asks:
//   SIGNAL_AT_CREATION=TEXT   once mkdtemp or mkostemps has made a name holding TEXT, or linkat
//                             has given a file one, the bench sends itself SIGINT there, before
//                             the call returns: the moment between making a temporary and
//                             listing it;
//   APPEND_TO=FILE, APPEND_BEFORE=write or second-read
//                             a line added to FILE just before the bench's first pwrite, or
//                             before its second read of a file from its start;
//   KILL_AT=first-sync        the bench kills itself outright (SIGKILL) just before its first sync:
//                             the moment every output is staged and none placed;
//   FOLDER_AT=PATH, FOLDER_WHEN=first-sync or first-rename
//                             PATH (a file, or nothing) made a folder just before the bench's
//                             first sync (syncfs or fsync: its outputs reaching the disk), or its
//                             first renameat2 (the first output it places).
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>

namespace {

template <typename Function>
Function real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void signal_if_named(const char* made) {
  const char* wanted = getenv("SIGNAL_AT_CREATION");
  if (wanted && *wanted && strstr(made, wanted)) raise(SIGINT);
}

// Whether `variable` asks for `moment`, the first time only.
bool asked(const char* variable, const char* moment, std::atomic<bool>& done) {
  const char* wanted = getenv(variable);
  return wanted && strcmp(wanted, moment) == 0 && !done.exchange(true);
}

std::atomic<bool> appended{false}, folder_made{false}, killed{false};

// Only in gauge-bench itself, not in the programs it starts with its environment (ffmpeg).
void kill_at(const char* moment) {
  if (strcmp(program_invocation_short_name, "gauge-bench") == 0 && asked("KILL_AT", moment, killed)) raise(SIGKILL);
}
std::atomic<int> whole_reads{0};

void append_before(const char* moment) {
  const char* path = getenv("APPEND_TO");
  if (!path || !asked("APPEND_BEFORE", moment, appended)) return;
  const int fd = open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return;
  const char line[] = "a line another program added\n";
  (void)!write(fd, line, sizeof line - 1);
  close(fd);
}

void folder_before(const char* moment) {
  const char* path = getenv("FOLDER_AT");
  if (!path || !asked("FOLDER_WHEN", moment, folder_made)) return;
  unlink(path);
  mkdir(path, 0755);
}

}  // namespace

extern "C" char* mkdtemp(char* pattern) {
  static const auto call = real<char* (*)(char*)>("mkdtemp");
  char* made = call(pattern);
  if (made) signal_if_named(made);
  return made;
}

extern "C" int mkostemps(char* pattern, int suffix_length, int flags) {
  static const auto call = real<int (*)(char*, int, int)>("mkostemps");
  const int fd = call(pattern, suffix_length, flags);
  if (fd >= 0) signal_if_named(pattern);
  return fd;
}

extern "C" int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  static const auto call = real<int (*)(int, const char*, int, const char*, int)>("linkat");
  const int r = call(from_dir, from, to_dir, to, flags);
  if (r == 0) signal_if_named(to);
  return r;
}

extern "C" ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
  static const auto call = real<ssize_t (*)(int, void*, size_t, off_t)>("pread");
  if (offset == 0 && ++whole_reads == 2) append_before("second-read");
  return call(fd, buffer, size, offset);
}

extern "C" ssize_t pread64(int fd, void* buffer, size_t size, off_t offset) { return pread(fd, buffer, size, offset); }

extern "C" ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) {
  static const auto call = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  append_before("write");
  return call(fd, buffer, size, offset);
}

extern "C" ssize_t pwrite64(int fd, const void* buffer, size_t size, off_t offset) {
  return pwrite(fd, buffer, size, offset);
}

extern "C" int fsync(int fd) {
  static const auto call = real<int (*)(int)>("fsync");
  kill_at("first-sync");
  folder_before("first-sync");
  return call(fd);
}

extern "C" int syncfs(int fd) {
  static const auto call = real<int (*)(int)>("syncfs");
  kill_at("first-sync");
  folder_before("first-sync");
  return call(fd);
}

extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  static const auto call = real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  folder_before("first-rename");
  return call(from_dir, from, to_dir, to, flags);
}
