#include "bench/sys/temporaries.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <random>

#include "bench/sys/stop_signals.h"

namespace bench::temporaries {

// One entry of the list. Entries are never freed: one its owner has forgotten is taken again by
// the next registration, so the list is as long as the most temporaries listed at once, and a
// signal handler walking it never meets freed memory.
struct Entry {
  std::atomic<int> state{0};
  Kind kind = Kind::file;
  pid_t group = 0;
  char path[PATH_MAX] = {};
  Entry* next = nullptr;  // set before the entry is published, never changed after
};

namespace {

// An entry's state: free, being filled or emptied by its owner, or holding a live temporary.
enum : int { entry_free = 0, entry_busy = 1, entry_live = 2 };

std::atomic<Entry*> list{nullptr};
std::atomic<bool> removing{false};
std::atomic<int> steps{0};  // steps under way (Step), which remove_all waits for

Entry* claim(Kind kind, const char* path, pid_t group) {
  if (path && std::strlen(path) >= PATH_MAX) return nullptr;
  Entry* e = nullptr;
  for (Entry* at = list.load(); at && !e; at = at->next) {
    int expected = entry_free;
    if (at->state.compare_exchange_strong(expected, entry_busy)) e = at;
  }
  const bool fresh = !e;
  if (fresh) {
    e = new Entry;
    e->state.store(entry_busy);
  }
  e->kind = kind;
  e->group = group;
  if (path) std::strcpy(e->path, path);
  e->state.store(entry_live);
  if (fresh) {
    e->next = list.load();
    while (!list.compare_exchange_weak(e->next, e)) {
    }
  }
  return e;
}

// Removes the files of a folder with getdents64, which, unlike readdir, is a plain system call.
void empty_folder(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;
  alignas(8) char buffer[8192];
  for (;;) {
    const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      struct DirectoryEntry {
        ino64_t inode;
        off64_t offset;
        unsigned short length;
        unsigned char type;
        char name[];
      };
      const auto* d = reinterpret_cast<const DirectoryEntry*>(buffer + at);
      at += d->length;
      if (std::strcmp(d->name, ".") != 0 && std::strcmp(d->name, "..") != 0) ::unlinkat(fd, d->name, 0);
    }
  }
  ::close(fd);
}

void pause_briefly() {
  const timespec pause{0, 1'000'000};
  ::nanosleep(&pause, nullptr);
}

}  // namespace

Temporary::Temporary(Kind kind, const std::string& path) : entry_(claim(kind, path.c_str(), 0)) {}

Temporary::Temporary(pid_t process_group) : entry_(claim(Kind::process_group, nullptr, process_group)) {}

Temporary& Temporary::operator=(Temporary&& other) noexcept {
  if (this != &other) {
    forget();
    entry_ = other.entry_;
    other.entry_ = nullptr;
  }
  return *this;
}

void Temporary::forget() {
  if (!entry_) return;
  entry_->state.store(entry_free);
  entry_ = nullptr;
}

Step::Step() {
  sigset_t stop;
  sigemptyset(&stop);
  for (int s : stop_signals::numbers) sigaddset(&stop, s);
  ::pthread_sigmask(SIG_BLOCK, &stop, &saved_mask_);
  steps.fetch_add(1);
  // A clean-up under way already: the signal's thread ends the process; nothing more is made.
  wait_if_removing();
}

Step::~Step() {
  steps.fetch_sub(1);
  ::pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);  // a signal that came meanwhile runs now
}

void Step::in_child() const noexcept {
  for (int s : stop_signals::numbers) {
    struct sigaction now {};
    if (::sigaction(s, nullptr, &now) == 0 && now.sa_handler != SIG_IGN) ::signal(s, SIG_DFL);
  }
  ::pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
}

Temporary make_folder(std::string& pattern) {
  const Step step;
  if (!::mkdtemp(pattern.data())) return {};
  return Temporary(Kind::folder, pattern);
}

Temporary make_file(std::string& pattern, int suffix_length, int& fd) {
  const Step step;
  fd = ::mkostemps(pattern.data(), suffix_length, O_CLOEXEC);
  if (fd < 0) return {};
  return Temporary(Kind::file, pattern);
}

int make_unnamed_file(const std::string& folder, mode_t mode) {
  if (::access("/proc/self/fd", X_OK) != 0) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
}

Temporary link_file(int fd, std::string& pattern, int suffix_length) {
  constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const size_t end = pattern.size() - static_cast<size_t>(suffix_length);
  if (end < 6 || pattern.compare(end - 6, 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return {};
  }
  const std::string from = "/proc/self/fd/" + std::to_string(fd);
  std::random_device random;
  const Step step;
  for (int tries = 0; tries < 100; ++tries) {
    for (size_t i = end - 6; i < end; ++i) pattern[i] = letters[random() % (sizeof letters - 1)];
    if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, pattern.c_str(), AT_SYMLINK_FOLLOW) == 0)
      return Temporary(Kind::file, pattern);
    if (errno != EEXIST) return {};
  }
  return {};
}

void wait_if_removing() noexcept {
  if (removing.load())
    for (;;) ::pause();
}

void remove_all() noexcept {
  removing.store(true);
  // A step under way on another thread lists what it made in a moment; one that never ends
  // (a thread stopped in it) is waited for a second.
  for (int round = 0; round < 1000 && steps.load() > 0; ++round) pause_briefly();
  // Processes first, so that none writes into a folder while it is emptied.
  for (Entry* e = list.load(); e; e = e->next)
    if (e->state.load() == entry_live && e->kind == Kind::process_group && e->group > 0) ::kill(-e->group, SIGKILL);
  for (Entry* e = list.load(); e; e = e->next) {
    if (e->state.load() != entry_live) continue;
    if (e->kind == Kind::file) ::unlink(e->path);
    if (e->kind == Kind::folder) {
      // A thread may be writing one last file into it: empty it again until it goes.
      for (int round = 0; round < 200; ++round) {
        empty_folder(e->path);
        if (::rmdir(e->path) == 0 || errno == ENOENT) break;
        pause_briefly();
      }
    }
  }
}

}  // namespace bench::temporaries
