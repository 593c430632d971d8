#pragma once
// The static element: a fixed bitmap, in every gauge the background and root of the tree.
#include <cstdint>

#include "panel/element_header.h"

PANEL_RECORDS_BEGIN

struct StaticElement {
  ElementHeader head;
  void* host_ref;  // written by the host during list_install
  uint32_t host_words[4];
};

PANEL_RECORDS_END

PANEL_SIZE(StaticElement, 80);
PANEL_OFFSET(StaticElement, head, 0);
PANEL_OFFSET(StaticElement, host_ref, 60);
PANEL_OFFSET(StaticElement, host_words, 64);
