// The shared-library entry: the module needs no set-up, so every reason succeeds.
#include <cstdint>

#include "panel/calling_convention.h"

extern "C" int32_t GAUGE_CALL module_entry(void* instance, uint32_t reason, void* reserved) {
  (void)instance;
  (void)reason;
  (void)reserved;
  return 1;
}
