#pragma once
// A folder a command stages what it writes in (play's frames, a video's segments, a module's
// copy), made so that a later run can tell one that a run which has ended left behind -- killed
// outright, with no chance to remove it -- and remove it. Its name is ".HINT.gauge-bench-XXXXXX"
// and its run holds a lock on it (flock) for as long as it is open; the folder it stands in is
// locked, shared, while one is made, so that a run removing what ended runs left never takes
// one that is being made for the lock it is about to get.
#include <string>

#include "bench/sys/file_descriptor.h"
#include "bench/sys/temporaries.h"

namespace bench {

class StagingFolder {
 public:
  StagingFolder() = default;
  // Removes what ended runs left in `parent`, then makes a new staging folder there, listed among
  // the temporaries (a stop signal removes it). An empty StagingFolder, with errno set, when it
  // cannot be made.
  StagingFolder(const std::string& parent, const std::string& hint);
  StagingFolder(StagingFolder&&) = default;
  StagingFolder& operator=(StagingFolder&&) = default;

  explicit operator bool() const { return static_cast<bool>(fd_); }
  const std::string& path() const { return path_; }
  // Open, and locked, for as long as this lives: a sync of its file system goes through it.
  int descriptor() const { return fd_.get(); }
  // Takes it off the list of temporaries, once it is removed or has become an output itself.
  void forget() { listed_.forget(); }
  // Removes its files (not deeper) and the folder, and forgets it.
  void remove();

 private:
  std::string path_;
  FileDescriptor fd_;
  temporaries::Temporary listed_;
};

// Removes the staging folders that ended runs left in `parent`: their files (not deeper) and the
// folders. Folders of runs still going are left alone.
void remove_abandoned_staging(const std::string& parent);

}  // namespace bench
