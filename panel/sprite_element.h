#pragma once
// The sprite element: a bitmap shifted by two variables and turned by a third, each scaled.
#include <cstdint>

#include "panel/element_header.h"
#include "panel/record_layout.h"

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

// The host's layout of the records above, field by field (panel/record_layout.h).
#define PANEL_SPRITE_ELEMENT_LAYOUT(RECORD, FIELD) \
  RECORD(SpriteElement, 320)                       \
  FIELD(SpriteElement, head, 0)                    \
  FIELD(SpriteElement, x_variable, 60)             \
  FIELD(SpriteElement, x_callback, 88)             \
  FIELD(SpriteElement, x_scale, 92)                \
  FIELD(SpriteElement, y_variable, 100)            \
  FIELD(SpriteElement, y_callback, 128)            \
  FIELD(SpriteElement, y_scale, 132)               \
  FIELD(SpriteElement, angle_variable, 140)        \
  FIELD(SpriteElement, angle_callback, 168)        \
  FIELD(SpriteElement, angle_scale, 172)           \
  FIELD(SpriteElement, float_settings, 180)        \
  FIELD(SpriteElement, int_settings, 188)          \
  FIELD(SpriteElement, host_words, 196)
PANEL_CHECK_LAYOUT(PANEL_SPRITE_ELEMENT_LAYOUT)
