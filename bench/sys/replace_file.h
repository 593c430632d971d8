#pragma once
// A file replaced whole or not at all: its bytes go into a temporary file beside it, without a
// name until it is written (temporaries.h) or else listed with the temporaries, so that a stop
// signal removes it; synced and given its mode, it is then renamed over the file, and the folder
// synced so that the rename lasts.
#include <sys/types.h>

#include <string>
#include <string_view>

namespace bench {

// Writes `bytes` as the file at `path` with `mode`. The path is not followed: a link that stands
// there is replaced by the file. Returns 0, or the errno of the step that failed, which leaves the
// file as it was and no temporary file behind.
int replace_file(const std::string& path, std::string_view bytes, mode_t mode);

}  // namespace bench
