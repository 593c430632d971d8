#pragma once
// The string element: a line of text that a module's string callback writes into a host buffer.
#include <cstdint>

#include "panel/element_header.h"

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

PANEL_SIZE(StringElement, 312);
PANEL_OFFSET(StringElement, head, 0);
PANEL_OFFSET(StringElement, variables, 60);
PANEL_OFFSET(StringElement, reserved_words, 144);
PANEL_OFFSET(StringElement, callbacks, 168);
PANEL_OFFSET(StringElement, string_callback, 180);
PANEL_OFFSET(StringElement, text_buffer, 184);
PANEL_OFFSET(StringElement, reserved_word, 188);
PANEL_OFFSET(StringElement, box_size, 192);
PANEL_OFFSET(StringElement, reserved_pair, 200);
PANEL_OFFSET(StringElement, text_colour, 208);
PANEL_OFFSET(StringElement, reserved_block, 212);
PANEL_OFFSET(StringElement, font_face, 248);
PANEL_OFFSET(StringElement, font_weight, 280);
PANEL_OFFSET(StringElement, string_setting, 284);
PANEL_OFFSET(StringElement, text_flags, 288);
PANEL_OFFSET(StringElement, text_length, 292);
PANEL_OFFSET(StringElement, host_words, 296);
