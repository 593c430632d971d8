// The turbine-temperature gauge's lighting switch hiding an element by bits 29 and 30 where
// bit 30 alone is the host's, for the check command's tests: planted in Ombrisk in place of
// the gauge's own switch.
#include "gauges/ombrisk/lighting_switch.h"

namespace {

constexpr uint32_t hidden_twice = image_hidden | 0x20000000;

void set_hidden(ElementHeader* element, bool hidden) {
  volatile uint32_t* flags = &element->image_flags;
  const uint32_t word = *flags;
  *flags = hidden ? (word | hidden_twice) : (word & ~hidden_twice);
}

}  // namespace

void lighting_switch(const int32_t* cell, LightingVariant variant_a, LightingVariant variant_b) {
  const int32_t lit = *static_cast<const volatile int32_t*>(cell);
  const LightingVariant& shown = lit == 1 ? variant_b : variant_a;
  const LightingVariant& hidden = lit == 1 ? variant_a : variant_b;
  set_hidden(shown.needle, false);
  set_hidden(shown.icon, false);
  set_hidden(hidden.needle, true);
  set_hidden(hidden.icon, true);
}
