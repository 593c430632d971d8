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

// Records are laid out with 4-byte packing on win32, as the host reads them: a double may stand
// on a 4-byte boundary. Natively every field keeps its order and width, but the records keep
// natural alignment, so no 8-byte address or double is ever accessed misaligned.
#if PANEL_WIN32_LAYOUT
#define PANEL_RECORDS_BEGIN _Pragma("pack(push, 4)")
#define PANEL_RECORDS_END _Pragma("pack(pop)")
#else
#define PANEL_RECORDS_BEGIN
#define PANEL_RECORDS_END
#endif
