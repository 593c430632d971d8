// The frame's install and kill routines, with a kill that misbehaves when the needle was last fed
// 6 (a write into code: a fault) or 7 (a spin), so that the tests see a fault in the teardown.
#define gauge_kill frame_gauge_kill
#include "frame/mouse_routines.cpp"
#undef gauge_kill

extern volatile double misbehaving_last_value;

namespace {
volatile int teardown_spin = 1;
}

void GAUGE_CALL gauge_kill() {
  const double v = misbehaving_last_value;
  if (v == 6.0) *reinterpret_cast<volatile int*>(&frame_gauge_kill) = 1;
  if (v == 7.0)
    while (teardown_spin) {
    }
  frame_gauge_kill();
}
