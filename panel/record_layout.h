#pragma once
// Every record's layout in the host's 32-bit form is written once, as a list in the record's own
// header: RECORD(name, size), then FIELD(name, field, offset) for each field in record order.
// The lists are expanded here into compile-time checks of the win32 build's structs, and by the
// bench (bench/file/record_layouts.h) into the offsets at which it reads module files.
#include "panel/calling_convention.h"

#if PANEL_WIN32_LAYOUT
#include <cstddef>
#define PANEL_CHECK_RECORD(record, size) static_assert(sizeof(record) == (size), #record " must be " #size " bytes");
#define PANEL_CHECK_FIELD(record, field, offset) \
  static_assert(offsetof(record, field) == (offset), #record "." #field " must lie at offset " #offset);
#else
// Natively the address fields are wider, so only the order and the other widths hold; the bench
// checks there that each list runs from offset 0 to its record's size without a gap.
#define PANEL_CHECK_RECORD(record, size)
#define PANEL_CHECK_FIELD(record, field, offset)
#endif

#define PANEL_CHECK_LAYOUT(LAYOUT) LAYOUT(PANEL_CHECK_RECORD, PANEL_CHECK_FIELD)
