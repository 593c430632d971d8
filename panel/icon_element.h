#pragma once
// The icon element: one whole bitmap at the element's position.
#include <cstdint>

#include "panel/element_header.h"
#include "panel/record_layout.h"

PANEL_RECORDS_BEGIN

struct IconElement {
  ElementHeader head;
  TokenVar variable;
  ValueCallback callback;
  uint32_t reserved_words[5];
  uint32_t icon_setting;
  uint32_t host_words[4];
};

PANEL_RECORDS_END

// The host's layout of the records above, field by field (panel/record_layout.h).
#define PANEL_ICON_ELEMENT_LAYOUT(RECORD, FIELD) \
  RECORD(IconElement, 132)                       \
  FIELD(IconElement, head, 0)                    \
  FIELD(IconElement, variable, 60)               \
  FIELD(IconElement, callback, 88)               \
  FIELD(IconElement, reserved_words, 92)         \
  FIELD(IconElement, icon_setting, 112)          \
  FIELD(IconElement, host_words, 116)
PANEL_CHECK_LAYOUT(PANEL_ICON_ELEMENT_LAYOUT)
