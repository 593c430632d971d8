#pragma once
// Writing what a command makes to the paths its user named, as the user means them: "-" is
// standard output; a device or FIFO is written in place, never replaced; a link is followed and
// its target replaced; a file is replaced atomically (a temporary file beside it, synced, then
// renamed over it, and the folder synced). An output that is one of the command's inputs or
// another of its outputs is refused before any work is done, and the outputs of one command
// appear together or not at all.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/draw/png_output.h"
#include "bench/sys/file_descriptor.h"
#include "bench/sys/staging_folder.h"
#include "bench/sys/temporaries.h"

namespace bench::cli {

// Where one named output goes, found when it is named.
struct OutputTarget {
  enum class Kind { standard_output, in_place, replace };
  std::string given;  // as named on the command line
  std::string path;   // the file written: links followed
  Kind kind = Kind::replace;
  bool exists = false;  // for replace: whether a file stands there now
  dev_t device = 0;     // when it exists
  ino_t inode = 0;
  std::string resolved;  // the absolute path, folders' links resolved
};

// Finds where `given` goes; throws BenchError naming it when it cannot be written there (a
// missing folder, a directory, a socket, a chain of links that does not end).
OutputTarget find_output_target(const std::string& given);

class StagedOutput;
class FrameDirectory;
class Placing;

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

  // A temporary file for output `index` that the command writes as it goes and commits at the
  // end (for an output that is too long to hold in memory: an animation, a video).
  std::unique_ptr<StagedOutput> stage(size_t index) const;

  // A directory of frames named `names` (play's frames, panel's windows), checked like an output:
  // the directory and each frame's place may be no input and no other output, and each place
  // that holds something must hold a file. With `older` removed (play's), older frames
  // (frame_NNNNN.png files not among `names`) may be no input either, as commit() removes them.
  enum class Older { removed, kept };
  std::unique_ptr<FrameDirectory> frames(const std::string& option, const std::string& dir,
                                         std::vector<std::string> names, Older older = Older::removed) const;

 private:
  struct Identity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string resolved;
    std::string option;
  };
  static Identity identity_of(const std::string& path, const std::string& option);
  void refuse_same(const Identity& output, const std::string& option, const std::string& path) const;

  std::vector<Identity> inputs_;
  std::vector<Identity> outputs_;
  std::vector<OutputTarget> targets_;
};

// An output's bytes written as the command goes into a temporary file, ended by finish() and made
// the output by commit_outputs(): renamed over a file's place once synced, or copied into a
// device, a FIFO or standard output. Removed if never committed, or if a signal ends the command.
// The file has no name until its commit (O_TMPFILE), so that a command killed outright leaves
// nothing of it; where the file system cannot make such a file it is named, in a staging folder
// that the next command staging beside it removes (staging_folder.h).
class StagedOutput {
 public:
  explicit StagedOutput(const OutputTarget& target);
  ~StagedOutput();
  StagedOutput(const StagedOutput&) = delete;
  StagedOutput& operator=(const StagedOutput&) = delete;

  // The temporary file, for a program that writes it by name (ffmpeg): a path through /proc to
  // this process's descriptor of it, while it has no name.
  const std::string& temporary_path() const { return path_; }
  // The folder it is staged in, where a program that writes more files for it (a video's
  // segments) stages them too: its target's, or the temporary folder for a device, a FIFO or
  // standard output.
  const std::string& folder() const { return folder_; }
  void write(const uint8_t* data, size_t size);
  void write(const std::vector<uint8_t>& bytes) { write(bytes.data(), bytes.size()); }
  // Gives the file its mode; nothing more is written.
  void finish();
  // Whether the commit renames (a file's place) rather than copies (a device, FIFO or stdout).
  bool renames() const { return target_.kind == OutputTarget::Kind::replace; }

 private:
  friend void commit_outputs(const std::vector<StagedOutput*>& outputs, const std::vector<FrameDirectory*>& frames);
  friend class OutputFiles;
  // Copies the file into its device, FIFO or stdout.
  void commit();
  // For a file's place: throws BenchError naming the output if its place holds something a
  // rename cannot replace now; moves it there (once synced); forgets it once the set is placed.
  void check_place() const;
  void place(Placing& placing);
  void placed();
  void discard();
  OutputTarget target_;
  std::string folder_, suffix_;
  std::string path_;   // as temporary_path() gives it
  std::string temp_;   // its name, once it has one: beside the target, or in the staging folder
  FileDescriptor fd_;  // open from the start to the commit, for the sync and the copy
  bool finished_ = false;
  temporaries::Temporary registered_;  // the name beside the target, until the rename
  StagingFolder staging_;              // where a file system without unnamed files has it
};

// Frames written into a staging folder beside the frames' directory (or inside it, if it exists;
// staging_folder.h) and moved into it on commit(), so that a failure part way leaves no frame
// behind, and a command killed outright leaves them to the next command into the same place. The
// directory is made if it does not exist. After commit() it holds exactly this run's frames:
// older frames (frame_NNNNN.png files of another run) are removed; other files are left alone.
class FrameDirectory {
 public:
  using Older = OutputFiles::Older;
  FrameDirectory(const std::string& dir, std::vector<std::string> names, std::vector<std::string> older);
  ~FrameDirectory();
  FrameDirectory(const FrameDirectory&) = delete;
  FrameDirectory& operator=(const FrameDirectory&) = delete;

  size_t size() const { return names_.size(); }
  const std::string& dir() const { return dir_; }
  // Writes frame `index`; several threads may write different frames at once.
  void write(size_t index, const std::vector<uint8_t>& bytes) const;

 private:
  friend void commit_outputs(const std::vector<StagedOutput*>& outputs, const std::vector<FrameDirectory*>& frames);
  // Throws BenchError if the directory or a frame's place holds something a rename cannot
  // replace now; moves every frame (synced) into the directory; once the set is placed, removes
  // the older frames and returns the folder whose entries changed.
  void check_places() const;
  void place(Placing& placing);
  std::string placed();
  std::string dir_;
  std::string staging_;
  StagingFolder staging_folder_;  // open from the start, for the sync
  std::vector<std::string> names_;
  std::vector<std::string> older_;
  bool committed_ = false;
  bool renamed_whole_ = false;  // the staging directory became the directory
};

// An animated PNG written frame by frame into a staged output, so that no frame is held.
struct StreamedAnimation {
  StreamedAnimation(std::unique_ptr<StagedOutput> staged, uint32_t frames)
      : file(std::move(staged)),
        writer([this](const uint8_t* data, size_t size) { file->write(data, size); }, frames) {}
  std::unique_ptr<StagedOutput> file;
  AnimatedPngWriter writer;
};

// Commits a command's outputs as one set, in the order least likely to leave part of it: every
// output finished first, and what is to take a name synced to the disk by one sync of its file
// system; every place checked again as it is now; then what is written in place (a device or
// FIFO can refuse, a rename rarely does); then the frames and the files, whose renames are undone,
// the files they replaced put back, if one of them fails; then each folder whose names changed,
// synced once.
void commit_outputs(const std::vector<StagedOutput*>& outputs, FrameDirectory* frames = nullptr);
// The same with several directories of frames (play's frames of each window of a panel).
void commit_outputs(const std::vector<StagedOutput*>& outputs, const std::vector<FrameDirectory*>& frames);

}  // namespace bench::cli
