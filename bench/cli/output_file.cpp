#include "bench/cli/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "bench/sys/bench_error.h"
#include "bench/sys/file_descriptor.h"
#include "bench/sys/printable_text.h"
#include "bench/sys/temporaries.h"
#include "bench/sys/write_all.h"
#include "bench/view/command_values.h"

namespace bench::cli {

namespace {

constexpr int max_links_followed = 40;

std::string quoted(const std::string& path) { return "\"" + printable_text(path) + "\""; }

[[noreturn]] void fail(const std::string& shown_as, const std::string& why) {
  throw BenchError("cannot write " + quoted(shown_as) + ": " + why);
}

// A path named for two things at once is the user's slip, not the file's fault.
[[noreturn]] void refuse(const std::string& shown_as, const std::string& why) {
  throw UsageError("cannot write " + quoted(shown_as) + ": " + why);
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string resolved_path(const std::string& path) {
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer)) return buffer;
  // Not there yet: its folder resolved, then its own name.
  if (::realpath(folder_of(path).c_str(), buffer)) return std::string(buffer) + "/" + base_of(path);
  return path;
}

bool write_all(int fd, const std::vector<uint8_t>& bytes) { return bench::write_all(fd, bytes.data(), bytes.size()); }

void sync_folder(const std::string& folder) {
  const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return;
  ::fsync(fd.get());  // the rename is durable once the folder is; some file systems cannot sync folders
}

// A file's bytes under a temporary name beside `path`, synced; renamed over `path` by commit(),
// removed if it never is.
class StagedFile {
 public:
  StagedFile(const std::string& path, const std::vector<uint8_t>& bytes, const std::string& shown_as)
      : path_(path), shown_as_(shown_as) {
    const std::string base = base_of(path);
    if (base.empty()) fail(shown_as, "it names a directory, not a file");
    temp_ = folder_of(path) + "/." + base + ".XXXXXX";
    FileDescriptor fd(::mkstemp(temp_.data()));
    if (!fd) {
      const int error = errno;
      temp_.clear();
      fail(shown_as, std::strerror(error));
    }
    listed_ = temporaries::Temporary(temporaries::Kind::file, temp_);
    // mkstemp makes the file private: give it the replaced file's mode, or a new file's.
    struct stat old {};
    mode_t mode = 0;
    if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
      mode = old.st_mode & 07777;
    } else {
      const mode_t mask = ::umask(0);
      ::umask(mask);
      mode = 0666 & ~mask;
    }
    int error = 0;
    if (!write_all(fd.get(), bytes) || ::fchmod(fd.get(), mode) != 0 || ::fsync(fd.get()) != 0) error = errno;
    if (fd.close() != 0 && error == 0) error = errno;
    if (error != 0) {
      discard();
      fail(shown_as, std::strerror(error));
    }
  }
  ~StagedFile() { discard(); }
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  void commit() {
    if (::rename(temp_.c_str(), path_.c_str()) != 0) {
      const int error = errno;
      discard();
      fail(shown_as_, std::strerror(error));
    }
    temp_.clear();
    listed_.forget();
    sync_folder(folder_of(path_));
  }

 private:
  void discard() {
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
    listed_.forget();
  }
  std::string path_, shown_as_, temp_;
  temporaries::Temporary listed_;
};

// Writes into an existing device or FIFO without replacing it. A FIFO with no reader is refused
// rather than waited on.
void write_in_place(const OutputTarget& target, const std::vector<uint8_t>& bytes) {
  FileDescriptor fd(::open(target.path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    if (errno == ENXIO) fail(target.given, "it is a FIFO that nobody reads");
    fail(target.given, std::strerror(errno));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)))
    fail(target.given, "it changed while the command ran");
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  int error = write_all(fd.get(), bytes) ? 0 : errno;
  if (fd.close() != 0 && error == 0) error = errno;
  if (error != 0) fail(target.given, std::strerror(error));
}

}  // namespace

OutputTarget find_output_target(const std::string& given) {
  OutputTarget t;
  t.given = given;
  if (given == "-") {
    // A picture's bytes would only garble a terminal.
    if (::isatty(STDOUT_FILENO) == 1) fail(given, "standard output is a terminal; redirect it or name a file");
    t.kind = OutputTarget::Kind::standard_output;
    return t;
  }
  if (given.empty()) throw BenchError("cannot write \"\": the output path is empty");
  if (given.back() == '/') fail(given, "it names a directory, not a file");
  struct stat st {};
  // What the name leads to, through every link (also the kernel's own, such as /dev/stdout's
  // /proc/self/fd/1): a FIFO or device there is opened by the name given and written in place.
  if (::stat(given.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
    t.kind = OutputTarget::Kind::in_place;
    t.path = given;
    t.exists = true;
    t.device = st.st_dev;
    t.inode = st.st_ino;
    t.resolved = resolved_path(given);
    return t;
  }
  std::string path = given;
  for (int links = 0;; ++links) {
    if (links > max_links_followed) fail(given, "its links do not end in a file");
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) fail(given, std::strerror(errno));
      t.exists = false;
      break;
    }
    if (!S_ISLNK(st.st_mode)) {
      t.exists = true;
      break;
    }
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) fail(given, std::strerror(errno));
    target.resize(static_cast<size_t>(n));
    path = target[0] == '/' ? target : folder_of(path) + "/" + target;
  }
  t.path = path;
  if (t.exists) {
    if (S_ISDIR(st.st_mode)) fail(given, "it is a directory");
    if (S_ISSOCK(st.st_mode)) fail(given, "it is a socket; pictures go to files, FIFOs or character devices");
    if (S_ISBLK(st.st_mode)) fail(given, "it is a block device; pictures go to files, FIFOs or character devices");
    t.kind = S_ISREG(st.st_mode) ? OutputTarget::Kind::replace : OutputTarget::Kind::in_place;
    t.device = st.st_dev;
    t.inode = st.st_ino;
  } else {
    struct stat folder {};
    const std::string dir = folder_of(path);
    if (::stat(dir.c_str(), &folder) != 0) fail(given, "no folder " + quoted(dir) + ": " + std::strerror(errno));
    if (!S_ISDIR(folder.st_mode)) fail(given, quoted(dir) + " is not a folder");
  }
  t.resolved = resolved_path(path);
  return t;
}

OutputFiles::OutputFiles(const std::vector<std::string>& inputs) {
  for (const std::string& path : inputs) {
    if (path.empty() || path == "-") continue;
    Identity id;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
      id.exists = true;
      id.device = st.st_dev;
      id.inode = st.st_ino;
    }
    id.resolved = resolved_path(path);
    id.option = path;
    inputs_.push_back(id);
  }
}

void OutputFiles::refuse_same(const Identity& output, const std::string& option, const std::string& path) const {
  const auto same = [&](const Identity& other) {
    if (output.exists && other.exists) return output.device == other.device && output.inode == other.inode;
    return output.resolved == other.resolved;
  };
  for (const Identity& input : inputs_)
    if (same(input)) refuse(path, option + " is an input of the command (" + quoted(input.option) + ")");
  for (const Identity& other : outputs_)
    if (same(other)) refuse(path, option + " is also " + other.option);
}

size_t OutputFiles::add(const std::string& option, const std::string& path) {
  OutputTarget target = find_output_target(path);
  Identity id;
  id.option = option;
  if (target.kind == OutputTarget::Kind::standard_output) {
    id.resolved = "-";  // standard output is one output, whatever it is
  } else {
    id.exists = target.exists;
    id.device = target.device;
    id.inode = target.inode;
    id.resolved = target.resolved;
  }
  refuse_same(id, option, path);
  outputs_.push_back(id);
  targets_.push_back(std::move(target));
  return targets_.size() - 1;
}

void OutputFiles::check_directory(const std::string& option, const std::string& path) const {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) fail(path, "it is not a directory");
  Identity id;
  id.exists = st.st_ino != 0;
  id.device = st.st_dev;
  id.inode = st.st_ino;
  id.resolved = resolved_path(path);
  refuse_same(id, option, path);
}

void OutputFiles::write(const std::vector<std::vector<uint8_t>>& contents) const {
  if (contents.size() != targets_.size())
    throw BenchError("output: " + std::to_string(contents.size()) + " contents for " + std::to_string(targets_.size()) + " outputs");
  std::vector<std::unique_ptr<StagedFile>> staged;
  for (size_t i = 0; i < targets_.size(); ++i)
    if (targets_[i].kind == OutputTarget::Kind::replace)
      staged.push_back(std::make_unique<StagedFile>(targets_[i].path, contents[i], targets_[i].given));
  for (size_t i = 0; i < targets_.size(); ++i) {
    if (targets_[i].kind == OutputTarget::Kind::in_place) write_in_place(targets_[i], contents[i]);
    if (targets_[i].kind == OutputTarget::Kind::standard_output && !write_all(STDOUT_FILENO, contents[i]))
      fail("-", std::strerror(errno));
  }
  for (auto& file : staged) file->commit();
}

FrameDirectory::FrameDirectory(const std::string& dir) : dir_(dir) {
  while (dir_.size() > 1 && dir_.back() == '/') dir_.pop_back();
  struct stat st {};
  std::string pattern;
  if (::stat(dir_.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) fail(dir, "it is not a directory");
    pattern = dir_ + "/.frames.XXXXXX";
  } else if (errno == ENOENT) {
    pattern = folder_of(dir_) + "/." + base_of(dir_) + ".XXXXXX";
  } else {
    fail(dir, std::strerror(errno));
  }
  if (!::mkdtemp(pattern.data())) fail(dir, std::strerror(errno));
  staging_ = pattern;
  listed_ = temporaries::Temporary(temporaries::Kind::folder, staging_);
}

FrameDirectory::~FrameDirectory() {
  if (committed_) return;
  for (const std::string& name : names_) ::unlink((staging_ + "/" + name).c_str());
  ::rmdir(staging_.c_str());
}

void FrameDirectory::write(const std::string& name, const std::vector<uint8_t>& bytes) {
  // The staging directory is the command's own: a frame goes straight under its name there.
  const std::string shown = dir_ + "/" + name;
  FileDescriptor fd(::open((staging_ + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd) fail(shown, std::strerror(errno));
  names_.push_back(name);
  int error = write_all(fd.get(), bytes) && ::fsync(fd.get()) == 0 ? 0 : errno;
  if (fd.close() != 0 && error == 0) error = errno;
  if (error != 0) fail(shown, std::strerror(error));
}

void FrameDirectory::commit() {
  struct stat st {};
  sync_folder(staging_);
  if (::stat(dir_.c_str(), &st) != 0) {
    // The directory is new: the staging directory becomes it, with every frame at once.
    if (::rename(staging_.c_str(), dir_.c_str()) != 0) fail(dir_, std::strerror(errno));
    ::chmod(dir_.c_str(), 0777 & ~[] { const mode_t m = ::umask(0); ::umask(m); return m; }());
    committed_ = true;
    listed_.forget();
    sync_folder(folder_of(dir_));
    return;
  }
  for (const std::string& name : names_)
    if (::rename((staging_ + "/" + name).c_str(), (dir_ + "/" + name).c_str()) != 0) fail(dir_ + "/" + name, std::strerror(errno));
  committed_ = true;
  ::rmdir(staging_.c_str());
  listed_.forget();
  sync_folder(dir_);
}

}  // namespace bench::cli
