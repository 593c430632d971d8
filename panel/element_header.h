#pragma once
// The head that every element record starts with, the variable record through which the host
// feeds an element, failure rules and the value-callback contract.
#include <cstdint>

#include "panel/calling_convention.h"
#include "panel/record_layout.h"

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

// The host's layout of the records above, field by field (panel/record_layout.h).
#define PANEL_FAILURE_RULE_LAYOUT(RECORD, FIELD) \
  RECORD(FailureRule, 12)                        \
  FIELD(FailureRule, key, 0)                     \
  FIELD(FailureRule, action, 4)                  \
  FIELD(FailureRule, reserved, 8)
PANEL_CHECK_LAYOUT(PANEL_FAILURE_RULE_LAYOUT)

#define PANEL_ELEMENT_HEADER_LAYOUT(RECORD, FIELD) \
  RECORD(ElementHeader, 60)                        \
  FIELD(ElementHeader, kind, 0)                    \
  FIELD(ElementHeader, bitmap_id, 4)               \
  FIELD(ElementHeader, position, 8)                \
  FIELD(ElementHeader, host_pair, 16)              \
  FIELD(ElementHeader, second_point, 24)           \
  FIELD(ElementHeader, gauge, 32)                  \
  FIELD(ElementHeader, host_word, 36)              \
  FIELD(ElementHeader, children, 40)               \
  FIELD(ElementHeader, failures, 44)               \
  FIELD(ElementHeader, image_flags, 48)            \
  FIELD(ElementHeader, reserved, 52)
PANEL_CHECK_LAYOUT(PANEL_ELEMENT_HEADER_LAYOUT)

#define PANEL_TOKEN_VAR_LAYOUT(RECORD, FIELD) \
  RECORD(TokenVar, 28)                        \
  FIELD(TokenVar, token, 0)                   \
  FIELD(TokenVar, host_words, 4)              \
  FIELD(TokenVar, value, 12)                  \
  FIELD(TokenVar, host_tail, 20)
PANEL_CHECK_LAYOUT(PANEL_TOKEN_VAR_LAYOUT)
