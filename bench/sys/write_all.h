#pragma once
// Writing a whole buffer to a descriptor, whatever the system takes in one call.
#include <cstddef>

namespace bench {

// Writes all `size` bytes of `data` to `fd`, again after a partial or interrupted write; false,
// with errno set (EIO where the system wrote nothing and said nothing), when it refuses some.
bool write_all(int fd, const void* data, size_t size);

}  // namespace bench
