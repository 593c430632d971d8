#pragma once
// The icon element: one whole bitmap at the element's position.
#include <cstdint>

#include "panel/element_header.h"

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

PANEL_SIZE(IconElement, 132);
PANEL_OFFSET(IconElement, head, 0);
PANEL_OFFSET(IconElement, variable, 60);
PANEL_OFFSET(IconElement, callback, 88);
PANEL_OFFSET(IconElement, reserved_words, 92);
PANEL_OFFSET(IconElement, icon_setting, 112);
PANEL_OFFSET(IconElement, host_words, 116);
