// The flight display's left readout callback writing one byte more than its buffer holds: the
// text, then a zero byte at text_length, where the host's buffer has ended. The check command's
// tests plant it in Kestrune in place of the readout's own.
#include "gauges/kestrune/left_readout_text.h"
#include "gauges/kestrune/readout_elements.h"
#include "gauges/kestrune/readout_text.h"

double GAUGE_CALL left_readout_text(double value) {
  volatile char* buffer = *reinterpret_cast<char* volatile*>(&left_readout.text_buffer);
  for (uint32_t i = 0; i < left_readout_field.text_length; ++i) buffer[i] = '8';
  buffer[left_readout_field.text_length] = '\0';
  return value;
}
