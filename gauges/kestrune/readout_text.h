#pragma once
// The text of a numeric readout: the value as a whole number, right-aligned and padded with
// spaces in a field of fixed width, a minus sign before a negative number, then a zero byte.
#include <cstdint>

struct ReadoutField {
  uint32_t text_length;  // bytes of the host's buffer: the field's characters and the terminator
  int32_t lowest;        // the most negative whole number the field holds
  int32_t highest;       // the largest whole number the field holds
  const char* format;    // the wsprintfA format that right-aligns a number in the field
};

inline constexpr ReadoutField left_readout_field = {.text_length = 5, .lowest = -999, .highest = 9999, .format = "%4d"};
inline constexpr ReadoutField right_readout_field = {
    .text_length = 6, .lowest = -9999, .highest = 99999, .format = "%5d"};

// Writes the field's text for `value` into `buffer`: exactly text_length bytes, terminator
// included, and nothing at or past buffer[text_length], whatever the value.
//  - The value is truncated toward zero, whatever the FPU's rounding mode: 12.9 shows 12 and
//    -0.7 shows 0.
//  - A value beyond the field (infinities included) shows the field's limit on that side: the
//    left readout pegs at 9999 and -999, the right one at 99999 and -9999. The bound is applied
//    to the double before it is converted, so no value reaches an undefined conversion.
//  - A NaN fills the field with dashes ("----", "-----"), the usual sign of invalid data: a
//    number, even 0, would show a pilot a reading that the sampled value does not support.
// The value is taken by reference, so that a string callback hands on its argument where the
// host put it: passing it by value would store it again from the x87 stack, and storing a
// denormal raises the underflow exception, which a host may have unmasked.
void write_readout_text(char* buffer, const double& value, const ReadoutField& field);
