#include "bench/sys/sealed_copy.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bench/sys/bench_error.h"
#include "bench/sys/write_all.h"

namespace bench {

namespace {

// Code is mapped from it, which a system that makes such files not executable by default
// (vm.memfd_noexec) allows only when asked; a kernel from before that flag refuses the flag.
#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif

FileDescriptor make_memory_file(const std::string& name) {
  FileDescriptor fd(::memfd_create(name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING | MFD_EXEC));
  if (!fd && errno == EINVAL) fd = FileDescriptor(::memfd_create(name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING));
  return fd;
}

}  // namespace

FileDescriptor sealed_copy(const std::vector<uint8_t>& bytes, const std::string& name) {
  FileDescriptor fd = make_memory_file(name);
  if (!fd || !write_all(fd.get(), bytes.data(), bytes.size()) ||
      ::fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
    throw BenchError("cannot make a sealed copy of " + name + ": " + std::strerror(errno));
  return fd;
}

}  // namespace bench
