#pragma once
// Mouse rectangles: a list of records ended by the first one whose kind is 0.
#include <cstdint>

#include "panel/calling_convention.h"
#include "panel/record_layout.h"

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

// The host's layout of the records above, field by field (panel/record_layout.h).
#define PANEL_MOUSE_RECT_LAYOUT(RECORD, FIELD) \
  RECORD(MouseRect, 44)                        \
  FIELD(MouseRect, kind, 0)                    \
  FIELD(MouseRect, box, 4)                     \
  FIELD(MouseRect, option, 20)                 \
  FIELD(MouseRect, host_id, 24)                \
  FIELD(MouseRect, tail_words, 28)
PANEL_CHECK_LAYOUT(PANEL_MOUSE_RECT_LAYOUT)
