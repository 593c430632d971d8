// Preloaded into gauge-bench by the --fix-checksum tests (LD_PRELOAD): another writer that adds
// a line to the file $APPEND_TO just before the bench's call that $APPEND_BEFORE names -- "write",
// its write of the checksum, or "second-read", its second reading of the whole file, the check
// just before the write.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

void append_if(const char* moment) {
  const char* path = getenv("APPEND_TO");
  const char* wanted = getenv("APPEND_BEFORE");
  if (!path || !wanted || strcmp(wanted, moment) != 0) return;
  unsetenv("APPEND_BEFORE");  // once
  const int fd = open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return;
  const char line[] = "a line another program added\n";
  (void)!write(fd, line, sizeof line - 1);
  close(fd);
}

int whole_reads = 0;

}  // namespace

extern "C" ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
  static const auto real = reinterpret_cast<ssize_t (*)(int, void*, size_t, off_t)>(dlsym(RTLD_NEXT, "pread"));
  if (offset == 0 && ++whole_reads == 2) append_if("second-read");
  return real(fd, buffer, size, offset);
}

extern "C" ssize_t pread64(int fd, void* buffer, size_t size, off_t offset) { return pread(fd, buffer, size, offset); }

extern "C" ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) {
  static const auto real = reinterpret_cast<ssize_t (*)(int, const void*, size_t, off_t)>(dlsym(RTLD_NEXT, "pwrite"));
  append_if("write");
  return real(fd, buffer, size, offset);
}

extern "C" ssize_t pwrite64(int fd, const void* buffer, size_t size, off_t offset) {
  return pwrite(fd, buffer, size, offset);
}
