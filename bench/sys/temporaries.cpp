#include "bench/sys/temporaries.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

namespace bench::temporaries {

namespace {

constexpr int slots = 64;

// A slot's state: free, being filled or emptied by its owner, or holding a live entry.
enum : int { slot_free = 0, slot_busy = 1, slot_live = 2 };

struct Slot {
  std::atomic<int> state{slot_free};
  Kind kind = Kind::file;
  pid_t group = 0;
  char path[PATH_MAX] = {};
};

Slot table[slots];
std::atomic<bool> removing{false};

int claim(Kind kind, const char* path, pid_t group) {
  if (path && std::strlen(path) >= PATH_MAX) return -1;
  for (int i = 0; i < slots; ++i) {
    int expected = slot_free;
    if (!table[i].state.compare_exchange_strong(expected, slot_busy)) continue;
    table[i].kind = kind;
    table[i].group = group;
    if (path) std::strcpy(table[i].path, path);
    table[i].state.store(slot_live);
    return i;
  }
  return -1;
}

#if !defined(_WIN32)
// Removes the files of a folder with getdents64, which, unlike readdir, is a plain system call.
void empty_folder(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;
  alignas(8) char buffer[8192];
  for (;;) {
    const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      struct Entry {
        ino64_t inode;
        off64_t offset;
        unsigned short length;
        unsigned char type;
        char name[];
      };
      const auto* e = reinterpret_cast<const Entry*>(buffer + at);
      at += e->length;
      if (std::strcmp(e->name, ".") != 0 && std::strcmp(e->name, "..") != 0) ::unlinkat(fd, e->name, 0);
    }
  }
  ::close(fd);
}
#endif

}  // namespace

Temporary::Temporary(Kind kind, const std::string& path) : slot_(claim(kind, path.c_str(), 0)) {}

Temporary::Temporary(pid_t process_group) : slot_(claim(Kind::process_group, nullptr, process_group)) {}

Temporary& Temporary::operator=(Temporary&& other) noexcept {
  if (this != &other) {
    forget();
    slot_ = other.slot_;
    other.slot_ = -1;
  }
  return *this;
}

void Temporary::forget() {
  if (slot_ < 0) return;
  table[slot_].state.store(slot_free);
  slot_ = -1;
}

void wait_if_removing() noexcept {
#if !defined(_WIN32)
  if (removing.load())
    for (;;) ::pause();
#endif
}

void remove_all() noexcept {
#if !defined(_WIN32)
  removing.store(true);
  // Processes first, so that none writes into a folder while it is emptied.
  for (Slot& s : table)
    if (s.state.load() == slot_live && s.kind == Kind::process_group && s.group > 0) ::kill(-s.group, SIGKILL);
  for (Slot& s : table) {
    if (s.state.load() != slot_live) continue;
    if (s.kind == Kind::file) ::unlink(s.path);
    if (s.kind == Kind::folder) {
      // A thread may be writing one last file into it: empty it again until it goes.
      for (int round = 0; round < 200; ++round) {
        empty_folder(s.path);
        if (::rmdir(s.path) == 0 || errno == ENOENT) break;
        const timespec pause{0, 1'000'000};
        ::nanosleep(&pause, nullptr);
      }
    }
  }
#endif
}

}  // namespace bench::temporaries
