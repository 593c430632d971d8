/*
 * Holds the shared record in a function-local static, built on first call.
 */
#include "bench/host/running_code.h"

namespace bench {

RunningCode& running_code() {
  static RunningCode code;
  return code;
}

}  // namespace bench
