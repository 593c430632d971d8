#pragma once
// Writing what a command makes to the paths its user named, as the user means them: "-" is
// standard output; a device or FIFO is written in place, never replaced; a link is followed and
// its target replaced; a file is replaced atomically (a temporary file beside it, synced, then
// renamed over it, and the folder synced). An output that is one of the command's inputs or
// another of its outputs is refused before any work is done, and the outputs of one command
// appear together or not at all.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/sys/temporaries.h"

namespace bench::cli {

// Where one named output goes, found when it is named.
struct OutputTarget {
  enum class Kind { standard_output, in_place, replace };
  std::string given;     // as named on the command line
  std::string path;      // the file written: links followed
  Kind kind = Kind::replace;
  bool exists = false;   // for replace: whether a file stands there now
  dev_t device = 0;      // when it exists
  ino_t inode = 0;
  std::string resolved;  // the absolute path, folders' links resolved
};

// Finds where `given` goes; throws BenchError naming it when it cannot be written there (a
// missing folder, a directory, a socket, a chain of links that does not end).
OutputTarget find_output_target(const std::string& given);

class OutputFiles {
 public:
  // `inputs`: the files the command reads (the module, the timeline); no output may be one.
  explicit OutputFiles(const std::vector<std::string>& inputs);

  // Checks an output named by `option` and returns its number in the order of write().
  size_t add(const std::string& option, const std::string& path);

  // Writes each output's bytes, in the order added. Files are written to temporary files beside
  // their targets first; devices, FIFOs and standard output are written next; the temporary
  // files are renamed over their targets only when everything else is written. On failure no
  // temporary file is left and no file is replaced; throws BenchError naming the output.
  void write(const std::vector<std::vector<uint8_t>>& contents) const;

  // A directory of files written by the command (play's frames), checked like an output.
  void check_directory(const std::string& option, const std::string& path) const;

 private:
  struct Identity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string resolved;
    std::string option;
  };
  void refuse_same(const Identity& output, const std::string& option, const std::string& path) const;

  std::vector<Identity> inputs_;
  std::vector<Identity> outputs_;
  std::vector<OutputTarget> targets_;
};

// Frames written into a temporary directory beside `dir` and moved into `dir` on commit(), so
// that a failure part way leaves no frame behind. `dir` is made if it does not exist.
class FrameDirectory {
 public:
  explicit FrameDirectory(const std::string& dir);
  ~FrameDirectory();
  FrameDirectory(const FrameDirectory&) = delete;
  FrameDirectory& operator=(const FrameDirectory&) = delete;

  void write(const std::string& name, const std::vector<uint8_t>& bytes);
  // Moves every frame written into the directory.
  void commit();

 private:
  std::string dir_;
  std::string staging_;
  std::vector<std::string> names_;
  bool committed_ = false;
  temporaries::Temporary listed_;  // the staging directory, for a signal that ends the command
};

}  // namespace bench::cli
