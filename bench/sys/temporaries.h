#pragma once
// The one list of what a command leaves behind while it works -- temporary files, staging
// folders and child processes -- so that whatever stops the command (an error, or a signal
// handler calling remove_all()) can remove them. Each entry is held by a Temporary for as long
// as it exists; the list itself is a fixed table that a signal handler may walk.
#include <sys/types.h>

#include <string>

namespace bench::temporaries {

enum class Kind { file, folder, process_group };

// Registers a temporary for as long as the object lives. A folder is removed with the files in
// it (not deeper); a process group is killed. Registering never fails: past the table's size
// the temporary is simply not listed (and is still removed by its owner's own clean-up).
class Temporary {
 public:
  Temporary() = default;
  Temporary(Kind kind, const std::string& path);
  explicit Temporary(pid_t process_group);
  ~Temporary() { forget(); }
  Temporary(Temporary&& other) noexcept : slot_(other.slot_) { other.slot_ = -1; }
  Temporary& operator=(Temporary&& other) noexcept;
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;

  // Takes the entry off the list, once its owner has removed it, or kept it (a committed output).
  void forget();

 private:
  int slot_ = -1;
};

// Removes every file and folder listed and kills every process group listed. Only system calls
// that are safe in a signal handler; may be called more than once. A folder that other threads
// still write into is emptied again until it can be removed (they stop making files, below).
void remove_all() noexcept;

// Called before making a file in a listed folder: once remove_all has begun, the caller waits
// there for the process to end instead, so that nothing new is made behind the clean-up.
void wait_if_removing() noexcept;

}  // namespace bench::temporaries
