#pragma once
// The one list of what a command leaves behind while it works -- temporary files, staging
// folders and child processes -- so that whatever stops the command (an error, or a signal
// handler calling remove_all()) can remove them. Each entry is held by a Temporary for as long
// as it exists. The list grows with what is listed (a panel of any number of gauges), and a
// signal handler may walk it at any time.
//
// Making a temporary and listing it are one step (Step): a stop signal that comes between the
// two waits for the listing, so that nothing is made that the clean-up does not know of.
#include <signal.h>
#include <sys/types.h>

#include <string>

namespace bench::temporaries {

enum class Kind { file, folder, process_group };

struct Entry;

// Registers a temporary for as long as the object lives. A folder is removed with the files in
// it (not deeper); a process group is killed. Registering never fails; an empty Temporary
// (false) lists nothing.
class Temporary {
 public:
  Temporary() = default;
  Temporary(Kind kind, const std::string& path);
  explicit Temporary(pid_t process_group);
  ~Temporary() { forget(); }
  Temporary(Temporary&& other) noexcept : entry_(other.entry_) { other.entry_ = nullptr; }
  Temporary& operator=(Temporary&& other) noexcept;
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;

  explicit operator bool() const { return entry_ != nullptr; }
  // Takes the entry off the list, once its owner has removed it, or kept it (a committed output).
  void forget();

 private:
  Entry* entry_ = nullptr;
};

// While one lives, the thread that made it takes no stop signal (SIGINT, SIGTERM, SIGHUP wait),
// and remove_all, on whatever thread a signal runs it, waits for the step to end before it
// removes anything. It spans the making of a temporary and its listing; nothing slow.
class Step {
 public:
  Step();
  ~Step();
  Step(const Step&) = delete;
  Step& operator=(const Step&) = delete;

  // In a child forked during the step, before it runs a program: the stop signals back to how
  // the bench found them (their default, or ignored) and no longer blocked. Only system calls.
  void in_child() const noexcept;

 private:
  sigset_t saved_mask_;  // the thread's signal mask before the step
};

// A folder made from a mkdtemp pattern (its X's replaced by the name made) and listed, in one
// step; an empty Temporary, with errno set, when it cannot be made.
Temporary make_folder(std::string& pattern);
// A file made from a mkostemps pattern ending in `suffix_length` characters after the X's,
// opened for writing into `fd` (closed at exec), and listed, in one step; an empty Temporary,
// with errno set, when it cannot be made.
Temporary make_file(std::string& pattern, int suffix_length, int& fd);

// A file without a name in `folder` (O_TMPFILE), open for reading and writing and closed at
// exec: nothing of it stays once its last descriptor closes, however the process ends. -1, with
// errno set, where the file system cannot make one, or where /proc, through which link_file
// names it, is not there.
int make_unnamed_file(const std::string& folder, mode_t mode);
// A name made from a mkostemps pattern (as make_file) given to the unnamed file `fd`, and
// listed, in one step; an empty Temporary, with errno set, when it cannot be linked.
Temporary link_file(int fd, std::string& pattern, int suffix_length);

// Removes every file and folder listed and kills every process group listed. Only system calls
// that are safe in a signal handler; may be called more than once. A folder that other threads
// still write into is emptied again until it can be removed (they stop making files, below).
void remove_all() noexcept;

// Called before making a file in a listed folder: once remove_all has begun, the caller waits
// there for the process to end instead, so that nothing new is made behind the clean-up.
void wait_if_removing() noexcept;

}  // namespace bench::temporaries
