#include "gauges/kestrune/readout_text.h"

#include "panel/calling_convention.h"

#if PANEL_WIN32_LAYOUT
// The platform's formatter, the module's one import.
extern "C" __declspec(dllimport) int __cdecl wsprintfA(char* buffer, const char* format, ...);
#else
namespace {

// The text wsprintfA gives for "%<width>d" with a number that fits the width.
void write_right_aligned(char* buffer, int32_t number, uint32_t width) {
  uint32_t magnitude = number < 0 ? 0u - static_cast<uint32_t>(number) : static_cast<uint32_t>(number);
  uint32_t at = width;
  do {
    buffer[--at] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0 && at > 0);
  if (number < 0 && at > 0) buffer[--at] = '-';
  while (at > 0) buffer[--at] = ' ';
  buffer[width] = '\0';
}

}  // namespace
#endif

void write_readout_text(char* buffer, const double& value, const ReadoutField& field) {
  const uint32_t width = field.text_length - 1;
  // Quiet comparisons throughout: a NaN must not raise the invalid-operation exception, which a
  // host may have unmasked.
  if (__builtin_isunordered(value, value)) {
    for (uint32_t i = 0; i < width; ++i) buffer[i] = '-';
    buffer[width] = '\0';
    return;
  }
  // Compared as doubles: everything at or beyond one past a limit truncates outside the field.
  int32_t number;
  if (__builtin_isgreaterequal(value, static_cast<double>(field.highest) + 1.0))
    number = field.highest;
  else if (__builtin_islessequal(value, static_cast<double>(field.lowest) - 1.0))
    number = field.lowest;
  else
    number = static_cast<int32_t>(value);  // within the field, so the conversion is defined
#if PANEL_WIN32_LAYOUT
  wsprintfA(buffer, field.format, number);
#else
  write_right_aligned(buffer, number, width);
#endif
}
