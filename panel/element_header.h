#pragma once
// The head that every element record starts with, the variable record through which the host
// feeds an element, failure rules and the value-callback contract.
#include <cstdint>

#include "panel/calling_convention.h"

PANEL_RECORDS_BEGIN

struct GaugeHeader;

enum ElementKind : int32_t {
  element_static = 0,
  element_needle = 1,
  element_string = 2,
  element_icon = 4,
  element_moving = 5,
  element_sprite = 6,
};

inline constexpr int32_t no_bitmap = -1;

// Image flags: bits 0 to 2 mean what the host makes of them; bit 30 leaves the element undrawn.
inline constexpr uint32_t image_bit0 = 0x1;
inline constexpr uint32_t image_bit1 = 0x2;
inline constexpr uint32_t image_bit2 = 0x4;
inline constexpr uint32_t image_hidden = 0x40000000;

struct ElementPoint {
  int32_t x;
  int32_t y;
};

struct FailureRule {
  uint32_t key;  // 0 ends the list
  uint32_t action;
  uint32_t reserved;
};

struct ElementHeader {
  int32_t kind;
  int32_t bitmap_id;
  ElementPoint position;
  ElementPoint host_pair;
  ElementPoint second_point;
  GaugeHeader* gauge;
  uint32_t host_word;
  ElementHeader** children;  // null-ended list of element addresses, or null
  FailureRule* failures;     // zero-rule-ended list, or null
  uint32_t image_flags;
  uint32_t reserved[2];
};

struct TokenVar {
  int32_t token;  // 0: the element takes no variable
  uint32_t host_words[2];
  double value;
  uint8_t host_tail[8];
};

// Called with the address of an element's TokenVar; its result is the value the element shows.
using ValueCallback = double(GAUGE_CALL*)(TokenVar* variable);

PANEL_RECORDS_END

PANEL_SIZE(FailureRule, 12);
PANEL_OFFSET(FailureRule, key, 0);
PANEL_OFFSET(FailureRule, action, 4);
PANEL_OFFSET(FailureRule, reserved, 8);
PANEL_SIZE(ElementHeader, 60);
PANEL_OFFSET(ElementHeader, kind, 0);
PANEL_OFFSET(ElementHeader, bitmap_id, 4);
PANEL_OFFSET(ElementHeader, position, 8);
PANEL_OFFSET(ElementHeader, host_pair, 16);
PANEL_OFFSET(ElementHeader, second_point, 24);
PANEL_OFFSET(ElementHeader, gauge, 32);
PANEL_OFFSET(ElementHeader, host_word, 36);
PANEL_OFFSET(ElementHeader, children, 40);
PANEL_OFFSET(ElementHeader, failures, 44);
PANEL_OFFSET(ElementHeader, image_flags, 48);
PANEL_OFFSET(ElementHeader, reserved, 52);
PANEL_SIZE(TokenVar, 28);
PANEL_OFFSET(TokenVar, token, 0);
PANEL_OFFSET(TokenVar, host_words, 4);
PANEL_OFFSET(TokenVar, value, 12);
PANEL_OFFSET(TokenVar, host_tail, 20);
