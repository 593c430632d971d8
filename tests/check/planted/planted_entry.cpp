// The shared-library entry, broken in one way chosen by PLANTED_ENTRY, for the check command's
// tests: each planted module is Dravel with this entry in place of the frame's. The loader runs
// it at every load, before any check can call it.
#include <cstdint>

#include "frame/gauge_binding.h"
#include "panel/calling_convention.h"

#define PLANTED_WRITES_LINKAGE 1   // marks the module as loaded in Linkage's reserved word
#define PLANTED_LOOPS 2            // waits in a loop of its own before it returns
#define PLANTED_HANGS 3            // never returns
#define PLANTED_REFUSES_THREADS 4  // fails thread attach

namespace {
volatile uint32_t spins = 100000;
}

extern "C" int32_t GAUGE_CALL planted_entry(void* instance, uint32_t reason, void* reserved) {
  (void)instance;
  (void)reserved;
#if PLANTED_ENTRY == PLANTED_WRITES_LINKAGE
  (void)reason;
  *static_cast<volatile uint32_t*>(&Linkage.reserved[0]) = 1;
#elif PLANTED_ENTRY == PLANTED_LOOPS
  (void)reason;
  for (uint32_t i = spins; i != 0; i = i - 1 + (spins & 0)) {
  }
#elif PLANTED_ENTRY == PLANTED_HANGS
  (void)reason;
  while (spins != 0) {
  }
#elif PLANTED_ENTRY == PLANTED_REFUSES_THREADS
  if (reason == 2) return 0;
#endif
  return 1;
}
