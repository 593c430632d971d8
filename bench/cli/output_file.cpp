#include "bench/cli/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "bench/sys/bench_error.h"
#include "bench/sys/file_descriptor.h"
#include "bench/sys/file_name.h"
#include "bench/sys/printable_text.h"
#include "bench/sys/write_all.h"
#include "bench/view/command_values.h"

namespace bench::cli {

namespace {

constexpr int max_links_followed = 40;

std::string in_quotes(const std::string& path) { return "\"" + printable_text(path) + "\""; }

[[noreturn]] void fail(const std::string& shown_as, const std::string& why) {
  throw BenchError("cannot write " + in_quotes(shown_as) + ": " + why);
}

// A path named for two things at once is the user's slip, not the file's fault.
[[noreturn]] void refuse(const std::string& shown_as, const std::string& why) {
  throw UsageError("cannot write " + in_quotes(shown_as) + ": " + why);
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

// Makes what was written through each descriptor durable with one sync of each file system they
// lie on (syncfs), rather than one per file: a sync per frame waits for the disk once per frame.
// Each descriptor was opened before its file was written, so that syncfs reports a failed
// write-back of any of them; `shown[i]` names descriptor i's output in the message.
void sync_file_systems(const std::vector<int>& fds, const std::vector<std::string>& shown) {
  std::vector<dev_t> synced;
  for (size_t i = 0; i < fds.size(); ++i) {
    struct stat st {};
    if (::fstat(fds[i], &st) != 0) fail(shown[i], std::strerror(errno));
    if (std::find(synced.begin(), synced.end(), st.st_dev) != synced.end()) continue;
    if (::syncfs(fds[i]) != 0) fail(shown[i], std::string("the data did not reach the disk: ") + std::strerror(errno));
    synced.push_back(st.st_dev);
  }
}

mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// A frame's name as play writes it: "frame_" and at least five digits, then ".png".
bool is_frame_name(const std::string& name) {
  if (name.size() < 15 || name.compare(0, 6, "frame_") != 0 || name.compare(name.size() - 4, 4, ".png") != 0)
    return false;
  return std::all_of(name.begin() + 6, name.end() - 4, [](char c) { return c >= '0' && c <= '9'; });
}

// Opens an existing device or FIFO to be written in place. A FIFO with no reader is refused
// rather than waited on.
FileDescriptor open_in_place(const OutputTarget& target) {
  FileDescriptor fd(::open(target.path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    if (errno == ENXIO) fail(target.given, "it is a FIFO that nobody reads");
    fail(target.given, std::strerror(errno));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)))
    fail(target.given, "it changed while the command ran");
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Writes the bytes to a device, a FIFO or standard output.
void write_unstaged(const OutputTarget& target, const std::vector<uint8_t>& bytes) {
  if (target.kind == OutputTarget::Kind::standard_output) {
    if (!write_all(STDOUT_FILENO, bytes)) fail("-", std::strerror(errno));
    return;
  }
  FileDescriptor fd = open_in_place(target);
  int error = write_all(fd.get(), bytes) ? 0 : errno;
  if (fd.close() != 0 && error == 0) error = errno;
  if (error != 0) fail(target.given, std::strerror(error));
}

// What stands at a place an output is to take now: nothing, a file (or a link, which a rename
// replaces), or something else (a folder made there since the command began, a device).
std::string what_stands_in_the_way(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? std::string() : std::strerror(errno);
  if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) return {};
  return S_ISDIR(st.st_mode) ? "a folder stands in its place now"
                             : "something other than a file stands in its place now";
}

}  // namespace

// The renames of one commit, each undone if a later one fails, so that the set appears whole or
// not at all. A place that holds a file is exchanged with the output (renameat2's
// RENAME_EXCHANGE), so that undoing it puts the old file back; the old file is removed once
// every output is placed. Where the file system cannot exchange, the rename replaces the file,
// which an undo then cannot bring back.
class Placing {
 public:
  ~Placing() {
    if (!done_) undo();
  }

  // Moves `from` to `to`, `shown` naming it in a message.
  void place(const std::string& from, const std::string& to, const std::string& shown) {
    if (const std::string why = what_stands_in_the_way(to); !why.empty()) fail(shown, why);
    struct stat st {};
    const bool taken = ::lstat(to.c_str(), &st) == 0;
    const unsigned flags = taken ? RENAME_EXCHANGE : RENAME_NOREPLACE;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0) {
      placed_.push_back({from, to, taken});
      return;
    }
    if (errno == EEXIST) fail(shown, "a file was made in its place since the command began");
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) fail(shown, std::strerror(errno));
    if (::rename(from.c_str(), to.c_str()) != 0) fail(shown, std::strerror(errno));
    placed_.push_back({from, to, false});
  }

  // Every output placed: the files they displaced go.
  void finish() {
    for (const Placed& p : placed_)
      if (p.exchanged) ::unlink(p.from.c_str());
    done_ = true;
  }

 private:
  struct Placed {
    std::string from, to;
    bool exchanged;
  };

  void undo() noexcept {
    for (auto p = placed_.rbegin(); p != placed_.rend(); ++p)
      if (p->exchanged)
        ::renameat2(AT_FDCWD, p->to.c_str(), AT_FDCWD, p->from.c_str(), RENAME_EXCHANGE);
      else
        ::rename(p->to.c_str(), p->from.c_str());
    placed_.clear();
  }

  std::vector<Placed> placed_;
  bool done_ = false;
};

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
    if (::stat(dir.c_str(), &folder) != 0) fail(given, "no folder " + in_quotes(dir) + ": " + std::strerror(errno));
    if (!S_ISDIR(folder.st_mode)) fail(given, in_quotes(dir) + " is not a folder");
  }
  t.resolved = resolved_path(path);
  return t;
}

OutputFiles::Identity OutputFiles::identity_of(const std::string& path, const std::string& option) {
  Identity id;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    id.exists = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
  }
  id.resolved = resolved_path(path);
  id.option = option;
  return id;
}

OutputFiles::OutputFiles(const std::vector<std::string>& inputs) {
  for (const std::string& path : inputs)
    if (!path.empty() && path != "-") inputs_.push_back(identity_of(path, path));
}

void OutputFiles::refuse_same(const Identity& output, const std::string& option, const std::string& path) const {
  const auto same = [&](const Identity& other) {
    if (output.exists && other.exists) return output.device == other.device && output.inode == other.inode;
    return output.resolved == other.resolved;
  };
  for (const Identity& input : inputs_)
    if (same(input)) refuse(path, option + " is an input of the command (" + in_quotes(input.option) + ")");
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

void OutputFiles::write(const std::vector<std::vector<uint8_t>>& contents) const {
  if (contents.size() != targets_.size())
    throw BenchError("output: " + std::to_string(contents.size()) + " contents for " + std::to_string(targets_.size()) +
                     " outputs");
  std::vector<std::unique_ptr<StagedOutput>> staged;
  std::vector<StagedOutput*> files;
  for (size_t i = 0; i < targets_.size(); ++i)
    if (targets_[i].kind == OutputTarget::Kind::replace) {
      staged.push_back(std::make_unique<StagedOutput>(targets_[i]));
      staged.back()->write(contents[i]);
      staged.back()->finish();
      files.push_back(staged.back().get());
    }
  // Every file's place as it is now, before anything goes out; then the devices; then the files.
  for (StagedOutput* file : files) file->check_place();
  for (size_t i = 0; i < targets_.size(); ++i)
    if (targets_[i].kind != OutputTarget::Kind::replace) write_unstaged(targets_[i], contents[i]);
  commit_outputs(files);
}

std::unique_ptr<StagedOutput> OutputFiles::stage(size_t index) const {
  return std::make_unique<StagedOutput>(targets_.at(index));
}

std::unique_ptr<FrameDirectory> OutputFiles::frames(const std::string& option, const std::string& dir,
                                                    std::vector<std::string> names, Older older_frames) const {
  struct stat st {};
  const bool exists = ::stat(dir.c_str(), &st) == 0;
  if (exists && !S_ISDIR(st.st_mode))
    refuse(dir, option + " names the folder to write into, and this is not a folder; name a new or existing one");
  refuse_same(identity_of(dir, option), option, dir);
  const std::string folder = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  std::vector<std::string> older;
  if (!exists) return std::make_unique<FrameDirectory>(dir, std::move(names), std::move(older));
  // Each frame's place: refused if it is an input or another output, whatever path leads there,
  // or if something other than a file stands there (a rename over a directory fails part way).
  for (const std::string& name : names) {
    const std::string path = folder + name;
    struct stat place {};
    if (::lstat(path.c_str(), &place) != 0) {
      if (errno != ENOENT) fail(path, std::strerror(errno));
    } else if (S_ISDIR(place.st_mode)) {
      fail(path, "a frame's place holds a directory");
    } else if (S_ISLNK(place.st_mode) ? ::stat(path.c_str(), &place) == 0 && !S_ISREG(place.st_mode)
                                      : !S_ISREG(place.st_mode)) {
      fail(path, "a frame's place holds something other than a file");
    }
    refuse_same(identity_of(path, option), option + " (frame " + name + ")", path);
  }
  if (older_frames == Older::kept) return std::make_unique<FrameDirectory>(dir, std::move(names), std::move(older));
  // Older frames, which commit() removes, must be no input either.
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(dir.c_str()), ::closedir);
  if (!listing) fail(dir, std::strerror(errno));
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string name = entry->d_name;
    if (!is_frame_name(name) || std::binary_search(sorted.begin(), sorted.end(), name)) continue;
    struct stat place {};
    if (::lstat((folder + name).c_str(), &place) != 0 || !(S_ISREG(place.st_mode) || S_ISLNK(place.st_mode))) continue;
    const Identity id = identity_of(folder + name, option);
    for (const Identity& input : inputs_)
      if (id.exists && input.exists && id.device == input.device && id.inode == input.inode)
        refuse(folder + name, "it is an older frame, which " + option +
                                  " would remove, but it is an input of the command (" + in_quotes(input.option) + ")");
    older.push_back(name);
  }
  return std::make_unique<FrameDirectory>(dir, std::move(names), std::move(older));
}

StagedOutput::StagedOutput(const OutputTarget& target) : target_(target) {
  // A file's stand-in goes beside it, so that the rename stays on one file system; what is
  // written in place is gathered in the temporary folder first.
  if (const size_t dot = base_of(target.given).find_last_of('.'); dot != std::string::npos && dot > 0)
    suffix_ = base_of(target.given).substr(dot);
  if (suffix_.size() > 16) suffix_.clear();
  std::string base = "output" + suffix_;
  if (target.kind == OutputTarget::Kind::replace) {
    base = base_of(target.path);
    if (base.empty()) fail(target.given, "it names a directory, not a file");
    folder_ = folder_of(target.path);
  } else {
    const char* tmp = std::getenv("TMPDIR");
    folder_ = tmp && *tmp ? tmp : "/tmp";
  }
  fd_ = FileDescriptor(temporaries::make_unnamed_file(folder_, 0600));
  if (fd_) {
    path_ = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd_.get());
    return;
  }
  staging_ = StagingFolder(folder_, base);
  if (staging_) {
    temp_ = staging_.path() + "/" + base;
    fd_ = FileDescriptor(::open(temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  }
  if (!fd_) {
    const int error = errno;
    discard();
    fail(target.given, std::strerror(error));
  }
  path_ = temp_;
}

StagedOutput::~StagedOutput() { discard(); }

void StagedOutput::discard() {
  fd_.close();
  finished_ = true;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  registered_.forget();
  staging_.remove();
}

void StagedOutput::write(const uint8_t* data, size_t size) {
  if (finished_) throw BenchError("output: " + in_quotes(target_.given) + " is already finished");
  if (!bench::write_all(fd_.get(), data, size)) {
    const int error = errno;
    discard();
    fail(target_.given, std::strerror(error));
  }
}

void StagedOutput::finish() {
  if (finished_) return;
  finished_ = true;
  // It is made private: give it the replaced file's mode, or a new file's.
  struct stat old {};
  const mode_t mode =
      target_.kind == OutputTarget::Kind::replace && ::stat(target_.path.c_str(), &old) == 0 && S_ISREG(old.st_mode)
          ? old.st_mode & 07777
          : new_file_mode();
  if (::fchmod(fd_.get(), mode) != 0) {
    const int error = errno;
    discard();
    fail(target_.given, std::strerror(error));
  }
}

void StagedOutput::check_place() const {
  if (target_.kind != OutputTarget::Kind::replace) return;
  if (const std::string why = what_stands_in_the_way(target_.path); !why.empty()) fail(target_.given, why);
}

void StagedOutput::place(Placing& placing) {
  finish();
  if (temp_.empty()) {
    // The file takes a name beside its target only now, to be renamed over it at once.
    temp_ = folder_ + "/." + base_of(target_.path) + ".XXXXXX" + suffix_;
    registered_ = temporaries::link_file(fd_.get(), temp_, static_cast<int>(suffix_.size()));
    if (!registered_) {
      const int error = errno;
      temp_.clear();
      discard();
      fail(target_.given, std::strerror(error));
    }
  }
  if (fd_ && fd_.close() != 0) {
    const int error = errno;
    discard();
    fail(target_.given, std::strerror(error));
  }
  placing.place(temp_, target_.path, target_.given);
}

void StagedOutput::placed() {
  // What an exchange left under the temporary name, the file replaced, the Placing has removed.
  temp_.clear();
  registered_.forget();
  staging_.remove();  // empty now, where the file was staged in one
}

void StagedOutput::commit() {
  finish();
  FileDescriptor device =
      target_.kind == OutputTarget::Kind::standard_output ? FileDescriptor() : open_in_place(target_);
  const int to = device ? device.get() : STDOUT_FILENO;
  std::vector<uint8_t> buffer(1 << 16);
  int error = 0;
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd_.get(), buffer.data(), buffer.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    at += n;
    if (!bench::write_all(to, buffer.data(), static_cast<size_t>(n))) {
      error = errno;
      break;
    }
  }
  if (device.close() != 0 && error == 0) error = errno;
  discard();
  if (error != 0) fail(target_.given, std::strerror(error));
}

void commit_outputs(const std::vector<StagedOutput*>& outputs, FrameDirectory* frames) {
  commit_outputs(outputs, std::vector<FrameDirectory*>{frames});
}

void commit_outputs(const std::vector<StagedOutput*>& outputs, const std::vector<FrameDirectory*>& frames) {
  for (StagedOutput* o : outputs)
    if (o) o->finish();
  // What takes a name must be on the disk before the name is: one sync for the whole set.
  std::vector<int> fds;
  std::vector<std::string> shown;
  for (StagedOutput* o : outputs)
    if (o && o->renames()) {
      fds.push_back(o->fd_.get());
      shown.push_back(o->target_.given);
    }
  for (FrameDirectory* f : frames)
    if (f) {
      fds.push_back(f->staging_folder_.descriptor());
      shown.push_back(f->dir_);
    }
  sync_file_systems(fds, shown);
  // Every place checked again as it is now (it may have changed since the command began) before
  // anything is placed: a folder where a frame or a file is to go stops the set, not a part of it.
  for (StagedOutput* o : outputs)
    if (o) o->check_place();
  for (FrameDirectory* f : frames)
    if (f) f->check_places();
  for (StagedOutput* o : outputs)
    if (o && !o->renames()) o->commit();
  Placing placing;
  for (FrameDirectory* f : frames)
    if (f) f->place(placing);
  for (StagedOutput* o : outputs)
    if (o && o->renames()) o->place(placing);
  placing.finish();
  std::vector<std::string> folders;
  for (FrameDirectory* f : frames)
    if (f) folders.push_back(f->placed());
  for (StagedOutput* o : outputs)
    if (o && o->renames()) {
      o->placed();
      folders.push_back(folder_of(o->target_.path));
    }
  // Then the folders whose names changed, each once.
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  for (const std::string& folder : folders) sync_folder(folder);
}

FrameDirectory::FrameDirectory(const std::string& dir, std::vector<std::string> names, std::vector<std::string> older)
    : dir_(dir), names_(std::move(names)), older_(std::move(older)) {
  while (dir_.size() > 1 && dir_.back() == '/') dir_.pop_back();
  // Open before any frame is written, so that the sync at the commit reports a failed write-back.
  struct stat st {};
  if (::stat(dir_.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) fail(dir, "it is not a directory");
    staging_folder_ = StagingFolder(dir_, "frames");
  } else if (errno == ENOENT) {
    staging_folder_ = StagingFolder(folder_of(dir_), base_of(dir_));
  } else {
    fail(dir, std::strerror(errno));
  }
  if (!staging_folder_) fail(dir, std::strerror(errno));
  staging_ = staging_folder_.path();
}

FrameDirectory::~FrameDirectory() {
  if (!committed_) staging_folder_.remove();
}

void FrameDirectory::write(size_t index, const std::vector<uint8_t>& bytes) const {
  // The staging directory is the command's own: a frame goes straight under its name there,
  // opened through the directory's descriptor rather than looked up along its path each time.
  const std::string& name = names_.at(index);
  temporaries::wait_if_removing();  // a signal ends the command: no frame after its clean-up
  FileDescriptor fd(
      ::openat(staging_folder_.descriptor(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd) fail(dir_ + "/" + name, std::strerror(errno));
  // Synced with the rest of the set at the commit; its write to the disk is started now, without
  // waiting for it, so that the sync at the commit finds little left to do.
  int error = write_all(fd.get(), bytes) ? 0 : errno;
  if (error == 0) ::sync_file_range(fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
  if (fd.close() != 0 && error == 0) error = errno;
  if (error != 0) fail(dir_ + "/" + name, std::strerror(error));
}

void FrameDirectory::check_places() const {
  struct stat st {};
  if (::stat(dir_.c_str(), &st) != 0) {
    if (errno != ENOENT) fail(dir_, std::strerror(errno));
    return;  // new: the staging directory becomes it
  }
  if (!S_ISDIR(st.st_mode)) fail(dir_, "it is no longer a folder");
  for (const std::string& name : names_)
    if (const std::string why = what_stands_in_the_way(dir_ + "/" + name); !why.empty()) fail(dir_ + "/" + name, why);
}

void FrameDirectory::place(Placing& placing) {
  struct stat st {};
  if (::stat(dir_.c_str(), &st) != 0) {
    // The directory is new: the staging directory becomes it, with every frame at once.
    placing.place(staging_, dir_, dir_);
    ::chmod(
        dir_.c_str(), 0777 & ~[] {
          const mode_t m = ::umask(0);
          ::umask(m);
          return m;
        }());
    renamed_whole_ = true;
    return;
  }
  for (const std::string& name : names_) placing.place(staging_ + "/" + name, dir_ + "/" + name, dir_ + "/" + name);
}

std::string FrameDirectory::placed() {
  committed_ = true;
  if (renamed_whole_) {
    staging_folder_.forget();
    return folder_of(dir_);
  }
  staging_folder_.remove();  // the frames it held are placed, and the files they replaced removed
  for (const std::string& name : older_) ::unlink((dir_ + "/" + name).c_str());
  return dir_;
}

}  // namespace bench::cli
