#pragma once
// The needle element: a bitmap turned about its pivot toward the dial point for its value.
#include <cstdint>

#include "panel/element_header.h"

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

PANEL_SIZE(DialPoint, 24);
PANEL_OFFSET(DialPoint, x, 0);
PANEL_OFFSET(DialPoint, y, 4);
PANEL_OFFSET(DialPoint, value, 8);
PANEL_OFFSET(DialPoint, host_tail, 16);
PANEL_SIZE(NeedleElement, 224);
PANEL_OFFSET(NeedleElement, head, 0);
PANEL_OFFSET(NeedleElement, variable, 60);
PANEL_OFFSET(NeedleElement, callback, 88);
PANEL_OFFSET(NeedleElement, reserved_words, 92);
PANEL_OFFSET(NeedleElement, needle_point, 104);
PANEL_OFFSET(NeedleElement, dial_table, 112);
PANEL_OFFSET(NeedleElement, dial_count, 116);
PANEL_OFFSET(NeedleElement, needle_setting, 120);
PANEL_OFFSET(NeedleElement, host_words, 124);
