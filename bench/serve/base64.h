#pragma once
// Base64 (RFC 4648, with padding), for pictures sent inside text events.
#include <string>

namespace bench::serve {

std::string base64(const std::string& bytes);

}  // namespace bench::serve
