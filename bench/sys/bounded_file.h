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

namespace bench {

// The first bytes handed to `check_first` (fewer if the file is shorter).
inline constexpr size_t first_bytes_length = 64;

// Reads the file at `path`; `what` names the kind of file in messages ("module", "timeline").
// Throws BenchError naming the path: missing, unreadable, not a regular file, larger than
// `max_size`, or whatever `check_first` throws.
std::vector<uint8_t> read_regular_file(const std::string& path, uint64_t max_size, const std::string& what,
                                       const std::function<void(std::span<const uint8_t>)>& check_first = {});

}  // namespace bench
