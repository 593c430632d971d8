#include "bench/sys/staging_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace bench {

namespace {

constexpr char mark[] = ".gauge-bench-";
constexpr size_t mark_length = sizeof mark - 1, random_length = 6;

// ".HINT.gauge-bench-XXXXXX", as a staging folder is named.
bool is_staging_name(const std::string& name) {
  return name.size() > 2 + mark_length + random_length && name[0] == '.' &&
         name.compare(name.size() - random_length - mark_length, mark_length, mark) == 0;
}

int lock(int fd, int how) {
  int r;
  do r = ::flock(fd, how);
  while (r != 0 && errno == EINTR);
  return r;
}

// The files of a folder (not deeper), then the folder.
void remove_folder_at(int parent, const std::string& name) {
  const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    if (DIR* listing = ::fdopendir(fd)) {
      while (const dirent* entry = ::readdir(listing))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
          ::unlinkat(::dirfd(listing), entry->d_name, 0);
      ::closedir(listing);
    } else {
      ::close(fd);
    }
  }
  ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

}  // namespace

void remove_abandoned_staging(const std::string& parent) {
  const FileDescriptor folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // None is being made there now; one is made under this lock, shared, and locked as it is made.
  if (!folder || lock(folder.get(), LOCK_EX | LOCK_NB) != 0) return;
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(parent.c_str()), ::closedir);
  if (!listing) return;
  const uid_t own = ::geteuid();
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string name = entry->d_name;
    if (!is_staging_name(name)) continue;
    struct stat st {};
    if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != own)
      continue;
    const FileDescriptor staging(::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // Its run holds the lock while it lives; the system drops it when the run ends, however.
    if (staging && lock(staging.get(), LOCK_EX | LOCK_NB) == 0) remove_folder_at(folder.get(), name);
  }
}

StagingFolder::StagingFolder(const std::string& parent, const std::string& hint) {
  remove_abandoned_staging(parent);
  const FileDescriptor folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return;
  // A run removing leftovers holds the lock for a moment. Anyone who may open the folder may
  // lock it too (another user, in a shared $TMPDIR), so the wait is bounded: past it the lock is
  // taken to be no run's of this user (who alone could remove this folder), and the folder is
  // made without it.
  for (int tries = 0; tries < 2000 && lock(folder.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK; ++tries)
    ::usleep(1000);
  std::string pattern = parent + "/." + hint + mark + "XXXXXX";
  temporaries::Temporary listed = temporaries::make_folder(pattern);
  if (!listed) return;
  FileDescriptor fd(::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    const int error = errno;
    ::rmdir(pattern.c_str());
    errno = error;
    return;
  }
  lock(fd.get(), LOCK_EX | LOCK_NB);
  path_ = std::move(pattern);
  fd_ = std::move(fd);
  listed_ = std::move(listed);
}

void StagingFolder::remove() {
  if (!fd_) return;
  remove_folder_at(AT_FDCWD, path_);
  fd_.close();
  listed_.forget();
}

}  // namespace bench
