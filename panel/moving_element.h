#pragma once
// The moving-image element: a bitmap slid along up to two axes, each with its value range.
#include <cstdint>

#include "panel/element_header.h"
#include "panel/record_layout.h"

PANEL_RECORDS_BEGIN

struct MovingElement {
  ElementHeader head;
  TokenVar x_variable;
  ValueCallback x_callback;
  double x_min;
  double x_max;
  TokenVar y_variable;
  ValueCallback y_callback;
  double y_min;
  double y_max;
  uint32_t host_words[23];
};

PANEL_RECORDS_END

// The host's layout of the records above, field by field (panel/record_layout.h).
#define PANEL_MOVING_ELEMENT_LAYOUT(RECORD, FIELD) \
  RECORD(MovingElement, 248)                       \
  FIELD(MovingElement, head, 0)                    \
  FIELD(MovingElement, x_variable, 60)             \
  FIELD(MovingElement, x_callback, 88)             \
  FIELD(MovingElement, x_min, 92)                  \
  FIELD(MovingElement, x_max, 100)                 \
  FIELD(MovingElement, y_variable, 108)            \
  FIELD(MovingElement, y_callback, 136)            \
  FIELD(MovingElement, y_min, 140)                 \
  FIELD(MovingElement, y_max, 148)                 \
  FIELD(MovingElement, host_words, 156)
PANEL_CHECK_LAYOUT(PANEL_MOVING_ELEMENT_LAYOUT)
