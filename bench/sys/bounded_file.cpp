#include "bench/sys/bounded_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "bench/sys/bench_error.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace bench {
namespace {

#if defined(_WIN32)
constexpr int open_flags = O_RDONLY | O_BINARY;
#else
// Non-blocking, so that opening a FIFO does not wait for a writer before it can be refused.
constexpr int open_flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
#endif

const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode)) return "a character device";
#if !defined(_WIN32)
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
#endif
  return "not a regular file";
}

struct OpenFile {
  int fd = -1;
  ~OpenFile() {
    if (fd >= 0) close(fd);
  }
};

std::string reason() { return std::strerror(errno); }

}  // namespace

std::vector<uint8_t> read_regular_file(const std::string& path, uint64_t max_size, const std::string& what,
                                       const std::function<void(std::span<const uint8_t>)>& check_first) {
  OpenFile file{open(path.c_str(), open_flags)};
  if (file.fd < 0) {
    const int error = errno;
    if (error == ENOENT) throw BenchError(path + ": cannot open: no such file");
    // Windows refuses to open a directory as a file at all.
    struct stat status {};
    if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
      throw BenchError(path + ": not a " + what + ": it is a directory");
    throw BenchError(path + ": cannot open: " + std::strerror(error));
  }
  struct stat status {};
  if (fstat(file.fd, &status) != 0) throw BenchError(path + ": cannot read: " + reason());
  if (!S_ISREG(status.st_mode)) {
    if (S_ISDIR(status.st_mode)) throw BenchError(path + ": not a " + what + ": it is a directory");
    throw BenchError(path + ": not a " + what + ": it is " + kind_of(status.st_mode) + ", not a regular file");
  }
  const uint64_t size = static_cast<uint64_t>(status.st_size);
  if (size > max_size) {
    throw BenchError(path + ": not a " + what + ": it is " + std::to_string(size) + " bytes, more than the " +
                     std::to_string(max_size) + " the bench reads");
  }
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(size));
  uint8_t buffer[65536];
  bool checked = !check_first;
  for (;;) {
    // Until the first bytes are checked, read no more than those.
    const size_t want = checked ? sizeof buffer : first_bytes_length - bytes.size();
    const auto got = read(file.fd, buffer, static_cast<unsigned>(want));
    if (got < 0) {
      if (errno == EINTR) continue;
      throw BenchError(path + ": cannot read: " + reason());
    }
    bytes.insert(bytes.end(), buffer, buffer + got);
    if (bytes.size() > max_size) {
      throw BenchError(path + ": not a " + what + ": it grew past the " + std::to_string(max_size) +
                       " bytes the bench reads");
    }
    if (!checked && (got == 0 || bytes.size() >= first_bytes_length)) {
      check_first(bytes);
      checked = true;
    }
    if (got == 0) break;
  }
  return bytes;
}

}  // namespace bench
