#include "gauges/kestrune/right_readout_text.h"

#include "gauges/kestrune/readout_elements.h"
#include "gauges/kestrune/readout_text.h"

double GAUGE_CALL right_readout_text(double value) {
  // The host may move the buffer between calls, so its address is read anew every time.
  char* buffer = *reinterpret_cast<char* volatile*>(&right_readout.text_buffer);
  write_readout_text(buffer, value, right_readout_field);
  return value;
}
