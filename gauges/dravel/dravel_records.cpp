// Module Dravel: the fuel-flow gauge "SDK.FUEL", one needle over a 0 to 10,000 PPH dial.
#include "frame/gauge_binding.h"
#include "frame/gauge_routines.h"
#include "gauges/dravel/fuel_flow_dial.h"
#include "gauges/dravel/fuel_needle_clamp.h"
#include "panel/needle_element.h"

// Binds one needle to the host through constant-initialised records linked by address: Linkage
// lists the gauge header, the header reaches the background through gauge_root, and the
// background's child list reaches the needle. The needle's sampled value goes through
// fuel_needle_clamp, so 12,000 is held at 10,000, whose dial point is (241, 221). The needle is
// declared ahead because the child list takes its address before its definition.
extern NeedleElement fuel_needle;

// Both elements name this list. The entry with key 0 ends it, so a new rule goes before that
// entry.
constinit FailureRule fuel_failures[] = {
    {.key = 1, .action = 2, .reserved = 0},
    {.key = 10, .action = 1, .reserved = 0},
    {.key = 0, .action = 0, .reserved = 0},
};

// The needle's own copy of the dial's scale, in writable data like every record.
constinit FuelFlowDialTable fuel_dial = fuel_flow_dial_table;

constinit ElementHeader* background_children[] = {&fuel_needle.head, nullptr};

// host_ref starts null and is filled by list_install; host_record_plus_4 adds 4 to it, so that
// address has a meaning only after the install.
constinit StaticElement gauge_background = {
    .head = {.kind = element_static,
             .bitmap_id = 0x1000,
             .position = {.x = 9, .y = 0},
             .host_pair = {},
             .second_point = {.x = 0, .y = 0},
             .gauge = &gauge_header,
             .host_word = 0,
             .children = background_children,
             .failures = fuel_failures,
             .image_flags = image_bit0,
             .reserved = {}},
    .host_ref = nullptr,
    .host_words = {},
};

// dial_count must match the number of points in dial_table; both come from fuel_flow_dial.h, so
// they change together.
constinit NeedleElement fuel_needle = {
    .head = {.kind = element_needle,
             .bitmap_id = 0x2000,
             .position = {.x = 150, .y = 150},
             .host_pair = {},
             .second_point = {.x = 6, .y = 12},
             .gauge = &gauge_header,
             .host_word = 0,
             .children = nullptr,
             .failures = fuel_failures,
             .image_flags = image_bit0 | image_bit1,
             .reserved = {}},
    .variable = {.token = 138, .host_words = {}, .value = 0.0, .host_tail = {}},
    .callback = fuel_needle_clamp,
    .reserved_words = {},
    .needle_point = {.x = 111, .y = 12},
    .dial_table = fuel_dial.points,
    .dial_count = fuel_flow_dial_count,
    .needle_setting = 6,
    .host_words = {},
};

constinit StaticElement* gauge_root = &gauge_background;

// The entry of kind mouse_rect_end closes the list, so a new rectangle goes before it.
constinit MouseRect gauge_mouse_list[3] = {
    {.kind = 1, .box = {}, .option = -1, .host_id = 0xA604, .tail_words = {}},
    {.kind = 3, .box = {}, .option = -1, .host_id = 0, .tail_words = {}},
    {.kind = mouse_rect_end, .box = {}, .option = -1, .host_id = 0, .tail_words = {}},
};

constinit char gauge_name[] = "SDK.FUEL";

// root_var holds the address of gauge_root, not its value, so a root changed later is still found.
constinit GaugeHeader gauge_header = {
    .version = gauge_header_version,
    .gauge_name = gauge_name,
    .root_var = &gauge_root,
    .gauge_query = gauge_query,
    .gauge_install = gauge_install,
    .gauge_initialize = gauge_initialize,
    .gauge_update = gauge_update,
    .gauge_generate = gauge_generate,
    .gauge_draw = gauge_draw,
    .gauge_kill = gauge_kill,
    .reserved = 0,
    .nominal_size = 57,
    .host_words = {},
};

extern "C" {
// The null pointer ends the gauge list.
constinit ModuleLinkage Linkage = {
    .version = module_linkage_version,
    .module_init = module_start,
    .module_deinit = module_stop,
    .reserved = {},
    .gauges = {&gauge_header, nullptr},
};
}
