#pragma once
// Reading an input file the way every reader of the bench does: a regular file only (checked
// on the open file, so a FIFO, a device or a directory is refused before a byte is read and
// nothing blocks), no more than a stated size, and its first bytes shown to the caller before
// the rest is read, so that a file of the wrong kind is refused without reading it whole.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "bench/sys/bench_error.h"
#include "bench/sys/file_descriptor.h"

namespace bench {

// The first bytes handed to `check_first` (fewer if the file is shorter).
inline constexpr size_t first_bytes_length = 64;

// What is thrown for a path that names something other than a regular file or a directory
// (a FIFO, a device, a socket), so that a caller can say what to use instead.
struct NotARegularFile : BenchError {
  using BenchError::BenchError;
};

struct RegularFile {
  FileDescriptor descriptor;  // the file read, still open, in blocking mode
  std::vector<uint8_t> bytes;
};

// Reads the file at `path`, keeping it open; `what` names the kind of file in messages
// ("module", "timeline"), which name the file as `shown` (its path when empty). Throws
// BenchError: missing, unreadable, not a regular file (NotARegularFile, but for a directory),
// larger than `max_size`, or whatever `check_first` throws.
RegularFile open_regular_file(const std::string& path, uint64_t max_size, const std::string& what,
                              const std::string& shown = "",
                              const std::function<void(std::span<const uint8_t>)>& check_first = {});

// The same, the file closed once read.
std::vector<uint8_t> read_regular_file(const std::string& path, uint64_t max_size, const std::string& what,
                                       const std::function<void(std::span<const uint8_t>)>& check_first = {});

// Reads `fd` (a pipe, say) to its end, refusing more than `max_size` bytes, with the messages
// of the above.
std::vector<uint8_t> read_stream(int fd, uint64_t max_size, const std::string& what, const std::string& shown);

}  // namespace bench
