#pragma once
// The string element: a line of text that a module's string callback writes into a host buffer.
#include <cstdint>

#include "panel/element_header.h"
#include "panel/record_layout.h"

PANEL_RECORDS_BEGIN

// Called with the value to show; writes the text into the element's buffer, returns the argument.
using StringCallback = double(GAUGE_CALL*)(double value);

struct StringElement {
  ElementHeader head;  // position: the text box's top-left corner
  TokenVar variables[3];
  uint32_t reserved_words[6];
  ValueCallback callbacks[3];  // one for each entry of variables
  StringCallback string_callback;
  char* text_buffer;  // the host's buffer of at least text_length bytes
  uint32_t reserved_word;
  int32_t box_size[2];  // width, height
  uint32_t reserved_pair[2];
  uint32_t text_colour;  // 0x00BBGGRR
  uint32_t reserved_block[9];
  char font_face[32];
  int32_t font_weight;
  uint32_t string_setting;
  uint32_t text_flags;
  uint32_t text_length;  // bytes in the buffer, terminator included
  uint32_t host_words[4];
};

PANEL_RECORDS_END

// The host's layout of the records above, field by field (panel/record_layout.h).
#define PANEL_STRING_ELEMENT_LAYOUT(RECORD, FIELD) \
  RECORD(StringElement, 312)                       \
  FIELD(StringElement, head, 0)                    \
  FIELD(StringElement, variables, 60)              \
  FIELD(StringElement, reserved_words, 144)        \
  FIELD(StringElement, callbacks, 168)             \
  FIELD(StringElement, string_callback, 180)       \
  FIELD(StringElement, text_buffer, 184)           \
  FIELD(StringElement, reserved_word, 188)         \
  FIELD(StringElement, box_size, 192)              \
  FIELD(StringElement, reserved_pair, 200)         \
  FIELD(StringElement, text_colour, 208)           \
  FIELD(StringElement, reserved_block, 212)        \
  FIELD(StringElement, font_face, 248)             \
  FIELD(StringElement, font_weight, 280)           \
  FIELD(StringElement, string_setting, 284)        \
  FIELD(StringElement, text_flags, 288)            \
  FIELD(StringElement, text_length, 292)           \
  FIELD(StringElement, host_words, 296)
PANEL_CHECK_LAYOUT(PANEL_STRING_ELEMENT_LAYOUT)
