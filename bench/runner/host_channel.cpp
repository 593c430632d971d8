/*
 * Binds the host's messages to the process's standard handles: input goes through stdio's buffer,
 * output goes around it. On Windows, open must run before the first read, or stdin would still
 * translate line ends.
 */
#include "bench/runner/host_channel.h"

#include <cstdio>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>

#include "bench/sys/write_all.h"
#endif

namespace bench::host_channel {

void open() {
#if defined(_WIN32)
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
}

std::optional<std::string> read_line() {
  std::string line;
  for (int c = std::getchar(); c != EOF; c = std::getchar()) {
    if (c == '\n') return line;
    line += static_cast<char>(c);
  }
  // Bytes cut off by the end of input still count as a line.
  if (line.empty()) return std::nullopt;
  return line;
}

bool write_all(const char* data, size_t size) {
#if defined(_WIN32)
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  while (size > 0) {
    DWORD written = 0;
    // A zero-byte success counts as failure, since the loop would otherwise never advance.
    if (!WriteFile(out, data, static_cast<DWORD>(size), &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
#else
  return bench::write_all(STDOUT_FILENO, data, size);
#endif
}

}  // namespace bench::host_channel
