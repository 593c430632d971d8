#pragma once
// The static element: a fixed bitmap, in every gauge the background and root of the tree.
#include <cstdint>

#include "panel/element_header.h"
#include "panel/record_layout.h"

PANEL_RECORDS_BEGIN

struct StaticElement {
  ElementHeader head;
  void* host_ref;  // written by the host during list_install
  uint32_t host_words[4];
};

PANEL_RECORDS_END

// The host's layout of the records above, field by field (panel/record_layout.h).
#define PANEL_STATIC_ELEMENT_LAYOUT(RECORD, FIELD) \
  RECORD(StaticElement, 80)                        \
  FIELD(StaticElement, head, 0)                    \
  FIELD(StaticElement, host_ref, 60)               \
  FIELD(StaticElement, host_words, 64)
PANEL_CHECK_LAYOUT(PANEL_STATIC_ELEMENT_LAYOUT)
