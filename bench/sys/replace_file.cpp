#include "bench/sys/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "bench/sys/file_descriptor.h"
#include "bench/sys/file_name.h"
#include "bench/sys/temporaries.h"
#include "bench/sys/write_all.h"

namespace bench {

int replace_file(const std::string& path, std::string_view bytes, mode_t mode) {
  std::string temp = folder_of(path) + "/." + base_of(path) + ".XXXXXX";
  // Without a name until it is written and synced, where the file system can, so that a process
  // killed meanwhile leaves nothing of it.
  FileDescriptor fd(temporaries::make_unnamed_file(folder_of(path), 0600));
  temporaries::Temporary listed;
  if (!fd) {
    int raw_fd = -1;
    listed = temporaries::make_file(temp, 0, raw_fd);
    if (!listed) return errno;
    fd = FileDescriptor(raw_fd);
  }
  int error = 0;
  if (!write_all(fd.get(), bytes.data(), bytes.size()) || ::fchmod(fd.get(), mode) != 0 || ::fsync(fd.get()) != 0)
    error = errno;
  if (error == 0 && !listed) {
    listed = temporaries::link_file(fd.get(), temp, 0);
    if (!listed) error = errno;
  }
  if (fd.close() != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    if (listed) ::unlink(temp.c_str());
    return error;
  }
  listed.forget();
  const FileDescriptor folder(::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder) ::fsync(folder.get());  // some file systems cannot sync a folder; the rename stands
  return 0;
}

}  // namespace bench
