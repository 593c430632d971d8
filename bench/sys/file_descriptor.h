#pragma once
// An open file descriptor with one owner, closed when the owner goes: the bench's descriptors
// are held in these rather than closed by hand on every way out.
#include <utility>

namespace bench {

class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { close(); }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      close();
      fd_ = other.release();
    }
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int release() { return std::exchange(fd_, -1); }
  // Closes the descriptor now, if it is open: 0, or -1 with errno set. A written file's last
  // error may show only here, so a writer checks it.
  int close();

 private:
  int fd_ = -1;
};

}  // namespace bench
