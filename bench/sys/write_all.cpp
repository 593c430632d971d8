/*
 * Hands the buffer to the system's write call in a loop until every byte is taken or a call fails.
 */
#include "bench/sys/write_all.h"

#include <cerrno>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace bench {

bool write_all(int fd, const void* data, size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
#if defined(_WIN32)
    const int n = ::write(fd, at, static_cast<unsigned>(size));
#else
    const ssize_t n = ::write(fd, at, size);
#endif
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A return of 0 sets no errno, so one is given here.
      if (n == 0) errno = EIO;
      return false;
    }
    at += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace bench
