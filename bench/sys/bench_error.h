#pragma once
// The one error the bench reports: a message that names what is wrong, for a one-line report.
#include <stdexcept>
#include <string>

namespace bench {

struct BenchError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace bench
