#pragma once
// Mouse rectangles: a list of records ended by the first one whose kind is 0.
#include <cstdint>

#include "panel/calling_convention.h"

PANEL_RECORDS_BEGIN

inline constexpr uint32_t mouse_rect_end = 0;

struct MouseRect {
  uint32_t kind;  // 1, 3, or 0 for the end record
  uint32_t box[4];
  int32_t option;
  uint32_t host_id;
  uint32_t tail_words[4];
};

PANEL_RECORDS_END

PANEL_SIZE(MouseRect, 44);
PANEL_OFFSET(MouseRect, kind, 0);
PANEL_OFFSET(MouseRect, box, 4);
PANEL_OFFSET(MouseRect, option, 20);
PANEL_OFFSET(MouseRect, host_id, 24);
PANEL_OFFSET(MouseRect, tail_words, 28);
