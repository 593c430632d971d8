#include "gauges/ombrisk/lighting_switch.h"

namespace {

// Volatile accesses keep the four rewrites in their stated order and each one a whole-word write.
void set_hidden(ElementHeader* element, bool hidden) {
  volatile uint32_t* flags = &element->image_flags;
  const uint32_t word = *flags;
  *flags = hidden ? (word | image_hidden) : (word & ~image_hidden);
}

}  // namespace

void lighting_switch(const int32_t* cell, LightingVariant variant_a, LightingVariant variant_b) {
  // The host's named-variable service may change the cell between updates; read it once.
  const int32_t lit = *static_cast<const volatile int32_t*>(cell);
  const LightingVariant& shown = lit == 1 ? variant_b : variant_a;
  const LightingVariant& hidden = lit == 1 ? variant_a : variant_b;
  set_hidden(shown.needle, false);
  set_hidden(shown.icon, false);
  set_hidden(hidden.needle, true);
  set_hidden(hidden.icon, true);
}
