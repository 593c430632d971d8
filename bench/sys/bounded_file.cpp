/*
 * Reads a whole file or stream into memory under a size limit and refuses what does not fit with
 * an error that names it. open_regular_file opens first and then checks type and size on the
 * descriptor, so that what was checked is what is read. read_to_end does the reading for files and
 * streams alike and applies the limit again, as a file can grow after its size was taken.
 */
#include "bench/sys/bounded_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace bench {
namespace {

#if defined(_WIN32)
// O_BINARY keeps Windows from translating line ends and from taking Ctrl-Z as the end.
constexpr int open_flags = O_RDONLY | O_BINARY;
#else
// Non-blocking, so that opening a FIFO does not wait for a writer before it can be refused.
constexpr int open_flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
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

std::string reason() { return std::strerror(errno); }

// Reads `fd` to its end into `bytes`; `regular` says the size was checked first, so that more
// bytes mean the file grew while it was read.
void read_to_end(int fd, std::vector<uint8_t>& bytes, uint64_t max_size, const std::string& what,
                 const std::string& shown, bool regular,
                 const std::function<void(std::span<const uint8_t>)>& check_first) {
  uint8_t buffer[65536];
  bool checked = !check_first;
  for (;;) {
    // Until the first bytes are checked, read no more than those.
    const size_t want = checked ? sizeof buffer : first_bytes_length - bytes.size();
    // read may give fewer bytes than asked; while the check is pending, the next turn asks for
    // just the rest, which is never zero.
    const auto got = read(fd, buffer, static_cast<unsigned>(want));
    if (got < 0) {
      if (errno == EINTR) continue;
      throw BenchError(shown + ": cannot read: " + reason());
    }
    bytes.insert(bytes.end(), buffer, buffer + got);
    if (bytes.size() > max_size) {
      throw BenchError(shown + ": not a " + what + ": " + (regular ? "it grew past the " : "it holds more than the ") +
                       std::to_string(max_size) + " bytes the bench reads");
    }
    // The end of the input counts too, so a file shorter than first_bytes_length, even an empty
    // one, is still checked.
    if (!checked && (got == 0 || bytes.size() >= first_bytes_length)) {
      check_first(bytes);
      checked = true;
    }
    if (got == 0) break;
  }
}

}  // namespace

RegularFile open_regular_file(const std::string& path, uint64_t max_size, const std::string& what,
                              const std::string& shown_as,
                              const std::function<void(std::span<const uint8_t>)>& check_first) {
  const std::string& shown = shown_as.empty() ? path : shown_as;
  RegularFile file{FileDescriptor(open(path.c_str(), open_flags)), {}};
  if (!file.descriptor) {
    // Kept at once, because stat below can overwrite errno.
    const int error = errno;
    if (error == ENOENT) throw BenchError(shown + ": cannot open: no such file");
    // Windows refuses to open a directory as a file at all.
    struct stat status {};
    if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
      throw BenchError(shown + ": not a " + what + ": it is a directory");
    throw BenchError(shown + ": cannot open: " + std::strerror(error));
  }
  const int fd = file.descriptor.get();
  struct stat status {};
  if (fstat(fd, &status) != 0) throw BenchError(shown + ": cannot read: " + reason());
  if (!S_ISREG(status.st_mode)) {
    // A directory gets a plain BenchError and other kinds NotARegularFile, so a caller can tell
    // them apart.
    if (S_ISDIR(status.st_mode)) throw BenchError(shown + ": not a " + what + ": it is a directory");
    throw NotARegularFile(shown + ": not a " + what + ": it is " + kind_of(status.st_mode) + ", not a regular file");
  }
  const uint64_t size = static_cast<uint64_t>(status.st_size);
  // Exactly max_size bytes are accepted: with a limit of 100, a file of 101 is refused here,
  // before anything is read.
  if (size > max_size) {
    throw BenchError(shown + ": not a " + what + ": it is " + std::to_string(size) + " bytes, more than the " +
                     std::to_string(max_size) + " the bench reads");
  }
#if !defined(_WIN32)
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);  // a regular file: nothing to wait for
#endif
  // Comes after the size check, so the memory asked for here stays within max_size.
  file.bytes.reserve(static_cast<size_t>(size));
  read_to_end(fd, file.bytes, max_size, what, shown, true, check_first);
  return file;
}

std::vector<uint8_t> read_regular_file(const std::string& path, uint64_t max_size, const std::string& what,
                                       const std::function<void(std::span<const uint8_t>)>& check_first) {
  // Only the bytes are kept; the empty shown_as makes messages name the path.
  return std::move(open_regular_file(path, max_size, what, "", check_first).bytes);
}

std::vector<uint8_t> read_stream(int fd, uint64_t max_size, const std::string& what, const std::string& shown) {
  std::vector<uint8_t> bytes;
  // A stream's size is not checked beforehand, so only read_to_end's limit applies; fd is left
  // open for the caller.
  read_to_end(fd, bytes, max_size, what, shown, false, {});
  return bytes;
}

}  // namespace bench
