#pragma once
// The sprite element: a bitmap shifted by two variables and turned by a third, each scaled.
#include <cstdint>

#include "panel/element_header.h"

PANEL_RECORDS_BEGIN

struct SpriteElement {
  ElementHeader head;  // second_point: a point the host may turn the bitmap about
  TokenVar x_variable;
  ValueCallback x_callback;
  double x_scale;
  TokenVar y_variable;
  ValueCallback y_callback;
  double y_scale;
  TokenVar angle_variable;
  ValueCallback angle_callback;
  double angle_scale;
  float float_settings[2];  // single precision, unlike every other real in the records
  int32_t int_settings[2];
  uint32_t host_words[31];
};

PANEL_RECORDS_END

PANEL_SIZE(SpriteElement, 320);
PANEL_OFFSET(SpriteElement, head, 0);
PANEL_OFFSET(SpriteElement, x_variable, 60);
PANEL_OFFSET(SpriteElement, x_callback, 88);
PANEL_OFFSET(SpriteElement, x_scale, 92);
PANEL_OFFSET(SpriteElement, y_variable, 100);
PANEL_OFFSET(SpriteElement, y_callback, 128);
PANEL_OFFSET(SpriteElement, y_scale, 132);
PANEL_OFFSET(SpriteElement, angle_variable, 140);
PANEL_OFFSET(SpriteElement, angle_callback, 168);
PANEL_OFFSET(SpriteElement, angle_scale, 172);
PANEL_OFFSET(SpriteElement, float_settings, 180);
PANEL_OFFSET(SpriteElement, int_settings, 188);
PANEL_OFFSET(SpriteElement, host_words, 196);
