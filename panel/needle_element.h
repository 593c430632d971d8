#pragma once
// The needle element: a bitmap turned about its pivot toward the dial point for its value.
#include <cstdint>

#include "panel/element_header.h"
#include "panel/record_layout.h"

PANEL_RECORDS_BEGIN

struct DialPoint {
  int32_t x;  // where the needle aims at `value`, in gauge pixels
  int32_t y;
  double value;
  uint8_t host_tail[8];
};

struct NeedleElement {
  ElementHeader head;  // position: the pivot; second_point: the needle bitmap's pivot pixel
  TokenVar variable;
  ValueCallback callback;
  uint32_t reserved_words[3];
  ElementPoint needle_point;
  DialPoint* dial_table;  // dial_count points in ascending value, no end entry
  uint32_t dial_count;
  int32_t needle_setting;
  uint32_t host_words[25];
};

PANEL_RECORDS_END

// The host's layout of the records above, field by field (panel/record_layout.h).
#define PANEL_DIAL_POINT_LAYOUT(RECORD, FIELD) \
  RECORD(DialPoint, 24)                        \
  FIELD(DialPoint, x, 0)                       \
  FIELD(DialPoint, y, 4)                       \
  FIELD(DialPoint, value, 8)                   \
  FIELD(DialPoint, host_tail, 16)
PANEL_CHECK_LAYOUT(PANEL_DIAL_POINT_LAYOUT)

#define PANEL_NEEDLE_ELEMENT_LAYOUT(RECORD, FIELD) \
  RECORD(NeedleElement, 224)                       \
  FIELD(NeedleElement, head, 0)                    \
  FIELD(NeedleElement, variable, 60)               \
  FIELD(NeedleElement, callback, 88)               \
  FIELD(NeedleElement, reserved_words, 92)         \
  FIELD(NeedleElement, needle_point, 104)          \
  FIELD(NeedleElement, dial_table, 112)            \
  FIELD(NeedleElement, dial_count, 116)            \
  FIELD(NeedleElement, needle_setting, 120)        \
  FIELD(NeedleElement, host_words, 124)
PANEL_CHECK_LAYOUT(PANEL_NEEDLE_ELEMENT_LAYOUT)
