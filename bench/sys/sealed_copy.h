#pragma once
// Bytes in an unnamed file of memory that nothing can change once it is made: no write, no
// growing or shrinking, by any descriptor of it, even one opened again through /proc. It is what
// a gauge host loads instead of the user's file, so that module code neither writes that file
// through the descriptor it is handed nor loads other bytes than those the bench checked. It
// lives as long as a descriptor of it is open, however the bench ends.
#include <cstdint>
#include <string>
#include <vector>

#include "bench/sys/file_descriptor.h"

namespace bench {

// The sealed file, closed at exec; `name` is only what /proc shows of it.
// Throws BenchError with the system's reason when it cannot be made.
FileDescriptor sealed_copy(const std::vector<uint8_t>& bytes, const std::string& name);

}  // namespace bench
