// A small gauge module whose records are wrong in one way, chosen by BROKEN_CASE, so that the
// bench's checks before it calls or writes into a module meet each fault in a real library
// loaded by the real loader. BROKEN_CASE 0 is the same module with nothing wrong. Everything
// but the two exported records has internal linkage.
#include <cstdint>
#include <cstring>

#include "panel/gauge_header.h"
#include "panel/module_linkage.h"
#include "panel/panel_services.h"
#include "panel/static_element.h"
#include "panel/string_element.h"

#define BROKEN_NONE 0
#define BROKEN_READ_ONLY_IMPORT_TABLE 1
#define BROKEN_NULL_ROOT 2
#define BROKEN_MISALIGNED_ROOT 3
#define BROKEN_UPDATE_IN_DATA 4
#define BROKEN_STRING_CALLBACK_IN_DATA 5
#define BROKEN_TEXT_OVERRUN 6
#define BROKEN_UNPROVIDED_SLOT 7
#define BROKEN_FAR_POSITION 8
// Not a fault: a module_deinit that calls list_query, which no gauge's does, so that the bench's
// call of it shows in the host's trace.
#define BROKEN_DEINIT_CALL 9
#define BROKEN_HUGE 10  // not broken, but so large (8000 x 8100 pixels) that one frame is over a sheet's limit
#define BROKEN_STACK_OVERFLOW 11

extern "C" {
#if BROKEN_CASE == BROKEN_READ_ONLY_IMPORT_TABLE
extern const ImportEntry ImportTable[2];
const ImportEntry ImportTable[2] = {{.id = panel_services_import_id, .address = nullptr}, {}};
#else
ImportEntry ImportTable[2] = {{.id = panel_services_import_id, .address = nullptr}, {}};
#endif
}

namespace {

PanelServices* services() { return *reinterpret_cast<PanelServices* const volatile*>(&ImportTable[0].address); }

extern GaugeHeader header;
extern StaticElement background;
StaticElement* root = &background;

// Bytes in writable data that a broken record names as if they were code.
uint8_t not_code[64];

double GAUGE_CALL readout_text(double value);

StringElement readout = {
    .head = {.kind = element_string, .bitmap_id = no_bitmap, .position = {10, 10}, .gauge = &header, .image_flags = 1},
    .variables = {{.token = 61}},
    .string_callback = readout_text,
    .box_size = {60, 35},
    .text_colour = 0x0040FF40,
    .font_face = "Arial",
    .font_weight = 400,
    .text_length = 16,
};

#if BROKEN_CASE == BROKEN_STACK_OVERFLOW
// Calls itself until the stack runs out; the array keeps each frame's stack and the call.
int deeper(int depth) {
  volatile char frame[256];
  frame[0] = static_cast<char>(depth);
  return deeper(depth + 1) + frame[0];
}
#endif

double GAUGE_CALL readout_text(double value) {
#if BROKEN_CASE == BROKEN_STACK_OVERFLOW
  if (value == 1.0) return deeper(0);
#endif
#if BROKEN_CASE == BROKEN_TEXT_OVERRUN
  // 64 KB into a 16-byte buffer, a byte at a time as a formatter writes.
  volatile char* text = readout.text_buffer;
  for (int i = 0; i < 64 * 1024; ++i) text[i] = '8';
#else
  std::memcpy(readout.text_buffer, "42", 3);
#endif
  return value;
}

ElementHeader* background_children[2] = {&readout.head, nullptr};

#if BROKEN_CASE == BROKEN_HUGE
constexpr ElementPoint background_place = {8000 - 302, 8100 - 302};  // the background bitmap is 302 x 302
#else
constexpr ElementPoint background_place = {0, 0};
#endif

StaticElement background = {
    .head = {.kind = element_static,
             .bitmap_id = 0x1000,
             .position = background_place,
             .gauge = &header,
             .children = background_children,
             .image_flags = 1},
};

void GAUGE_CALL gauge_install(uint32_t arg) {
  services()->list_install(root, arg);
#if BROKEN_CASE == BROKEN_UNPROVIDED_SLOT
  // Slot 5 is none of the services a gauge uses.
  reinterpret_cast<uint32_t(GAUGE_CALL**)()>(services())[5]();
#endif
}
#define GAUGE_NAME "broken"
#include "tests/host_checks/list_routines.inc"

void GAUGE_CALL module_stop() {
#if BROKEN_CASE == BROKEN_DEINIT_CALL
  services()->list_query(root);
#endif
}

// The faults that no constant initialiser can express are set up when the library loads.
[[maybe_unused]] const bool broken = [] {
#if BROKEN_CASE == BROKEN_NULL_ROOT
  root = nullptr;
#elif BROKEN_CASE == BROKEN_MISALIGNED_ROOT
  root = reinterpret_cast<StaticElement*>(reinterpret_cast<char*>(&background) + 2);
#elif BROKEN_CASE == BROKEN_UPDATE_IN_DATA
  header.gauge_update = reinterpret_cast<GaugeRoutine>(not_code);
#elif BROKEN_CASE == BROKEN_FAR_POSITION
  readout.head.position = {INT32_MAX, 10};
#elif BROKEN_CASE == BROKEN_STRING_CALLBACK_IN_DATA
  readout.string_callback = reinterpret_cast<StringCallback>(not_code);
#endif
  return true;
}();

}  // namespace

extern "C" {
ModuleLinkage Linkage = {
    .version = module_linkage_version,
    .module_init = module_start,
    .module_deinit = module_stop,
    .gauges = {&header, nullptr},
};
}
