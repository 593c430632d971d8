/*
 * Empties the object before closing, so a failed close is never repeated.
 */
#include "bench/sys/file_descriptor.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace bench {

int FileDescriptor::close() {
  if (fd_ < 0) return 0;
  return ::close(release());
}

}  // namespace bench
