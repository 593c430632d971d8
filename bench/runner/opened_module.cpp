#include "bench/runner/opened_module.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bench/sys/bench_error.h"
#include "bench/sys/file_name.h"

namespace bench {

OpenedModule::OpenedModule(const std::string& path) : path_(path) {
  const std::string name = file_name(path);
  // Not blocking: a FIFO named as a module must give a message, not wait for a writer.
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd_ < 0) throw BenchError(name + ": cannot read: " + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd_);
    throw BenchError(name + ": not a module: " + (S_ISDIR(st.st_mode) ? "it is a directory" : "it is not a regular file"));
  }
  if (static_cast<uint64_t>(st.st_size) > max_module_file_size) {
    ::close(fd_);
    throw BenchError(name + ": not a module: " + std::to_string(st.st_size) + " bytes is more than a module's " +
                     std::to_string(max_module_file_size >> 20) + " MiB");
  }
  ::fcntl(fd_, F_SETFL, 0);
  bytes_.resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < bytes_.size()) {
    const ssize_t n = ::pread(fd_, bytes_.data() + done, bytes_.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int e = errno;
      ::close(fd_);
      throw BenchError(name + ": cannot read: " + (n < 0 ? std::strerror(e) : "the file shrank while it was read"));
    }
    done += static_cast<size_t>(n);
  }
  try {
    file_ = parse_module_file(bytes_, name);
    file_.path = path;
  } catch (...) {
    ::close(fd_);
    throw;
  }
}

OpenedModule::~OpenedModule() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace bench
