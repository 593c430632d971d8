#pragma once
// check --fix-checksum: the true PE checksum written into the module file itself, the four bytes
// of the header's field and nothing else, so that the file keeps its inode, owner, mode and hard
// links (a resource editor changes a file and leaves the old checksum in it). A file the user may
// not write, or whose mode lets nobody write it, is refused; so is one that changes while this
// works: its bytes are read before, checked again just before the write and again after it.
#include <cstdint>
#include <string>

namespace bench::cli {

struct ChecksumFix {
  bool written = false;  // false: the stored checksum was true already
  uint32_t stored = 0;   // as the file held it
  uint32_t computed = 0;
};

// Throws UsageError for a file that is no PE file, BenchError for every other refusal, each
// naming the file and what stopped it.
ChecksumFix fix_checksum_in_place(const std::string& path);

}  // namespace bench::cli
