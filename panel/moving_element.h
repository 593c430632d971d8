#pragma once
// The moving-image element: a bitmap slid along up to two axes, each with its value range.
#include <cstdint>

#include "panel/element_header.h"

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

PANEL_SIZE(MovingElement, 248);
PANEL_OFFSET(MovingElement, head, 0);
PANEL_OFFSET(MovingElement, x_variable, 60);
PANEL_OFFSET(MovingElement, x_callback, 88);
PANEL_OFFSET(MovingElement, x_min, 92);
PANEL_OFFSET(MovingElement, x_max, 100);
PANEL_OFFSET(MovingElement, y_variable, 108);
PANEL_OFFSET(MovingElement, y_callback, 136);
PANEL_OFFSET(MovingElement, y_min, 140);
PANEL_OFFSET(MovingElement, y_max, 148);
PANEL_OFFSET(MovingElement, host_words, 156);
