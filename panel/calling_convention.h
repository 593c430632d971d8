#pragma once
// Every routine that crosses between host and module uses the host's convention:
// __stdcall on 32-bit Windows (callee pops its arguments), the platform default elsewhere.
#if defined(_WIN32) && !defined(_WIN64)
#define GAUGE_CALL __stdcall
#define PANEL_WIN32_LAYOUT 1
#else
#define GAUGE_CALL
#define PANEL_WIN32_LAYOUT 0
#endif

// Checks a field's offset against the host's 32-bit layout; natively the order and widths are
// kept but address fields are wider, so only the win32 build can assert the published offsets.
#if PANEL_WIN32_LAYOUT
#include <cstddef>
#define PANEL_OFFSET(record, field, offset) \
  static_assert(offsetof(record, field) == (offset), #record "." #field " must lie at offset " #offset)
#define PANEL_SIZE(record, size) static_assert(sizeof(record) == (size), #record " must be " #size " bytes")
#else
#define PANEL_OFFSET(record, field, offset) static_assert(true)
#define PANEL_SIZE(record, size) static_assert(true)
#endif
