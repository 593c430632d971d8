// Module Ombrisk: the turbine-temperature gauge "KMV PT67R ITT 1", one needle over a
// thirteen-point dial, declared twice with a copy of its dial face as two lighting variants.
// The tree is a chain: background -> icon B -> icon A -> needle B -> needle A.
#include "gauges/ombrisk/ombrisk_records.h"

#include "frame/gauge_binding.h"
#include "frame/gauge_routines.h"
#include "gauges/ombrisk/itt_dial.h"
#include "gauges/ombrisk/itt_needle_clamp.h"

// Sets up one temperature needle and its dial face twice, as variants A and B with the same
// bitmaps, positions and token, so that a change of lighting needs only flag changes. For
// lighting_switch a cell value of 1 shows B and hides A; any other value, such as the 0 set here,
// shows A. From Linkage the path runs through the header and gauge_root down a chain of one-entry
// child lists to needle A. Each needle samples into its own variable, which itt_needle_clamp may
// overwrite: 17,000 becomes 16,384 there.
constinit int32_t itt2_on_cell = 0;

// Seven characters and the zero byte fill the array exactly; a longer name needs a larger size
// here and in ombrisk_records.h.
constinit char itt2_on_register_name[8] = "itt2_on";
constinit char itt2_on_unregister_name[8] = "itt2_on";

// Named by the background and both needles, while the icons have no list. The entry with key 0
// ends it.
constinit FailureRule itt_failures[] = {
    {.key = 1, .action = 1, .reserved = 0},
    {.key = 0, .action = 0, .reserved = 0},
};

// Each needle has a dial table of its own, and the two tables hold the dial's one scale.
constinit IttDialTable itt_dial_a = itt_dial_table;
constinit IttDialTable itt_dial_b = itt_dial_table;

// This list and the next three each hold one child and a null, and together they set the order of
// the chain. Removing a link cuts off everything below it. lighting_switch changes flags only and
// leaves the chain as it is.
constinit ElementHeader* background_children[] = {&icon_b.head, nullptr};
constinit ElementHeader* icon_b_children[] = {&icon_a.head, nullptr};
constinit ElementHeader* icon_a_children[] = {&needle_b.head, nullptr};
constinit ElementHeader* needle_b_children[] = {&needle_a.head, nullptr};

constinit StaticElement gauge_background = {
    .head = {.kind = element_static,
             .bitmap_id = 0x1000,
             .position = {.x = 0, .y = 0},
             .host_pair = {},
             .second_point = {.x = 0, .y = 0},
             .gauge = &gauge_header,
             .host_word = 0,
             .children = background_children,
             .failures = itt_failures,
             .image_flags = image_bit0,
             .reserved = {}},
    .host_ref = nullptr,
    .host_words = {},
};

// Apart from its child list, only image_bit2 sets this record apart from icon A. No variable
// drives it: the token is 0 and the callback null.
constinit IconElement icon_b = {
    .head = {.kind = element_icon,
             .bitmap_id = 0x3000,
             .position = {.x = 0, .y = 0},
             .host_pair = {},
             .second_point = {.x = 0, .y = 0},
             .gauge = &gauge_header,
             .host_word = 0,
             .children = icon_b_children,
             .failures = nullptr,
             .image_flags = image_bit0 | image_bit2,
             .reserved = {}},
    .variable = {.token = 0, .host_words = {}, .value = 0.0, .host_tail = {}},
    .callback = nullptr,
    .reserved_words = {},
    .icon_setting = 1,
    .host_words = {},
};

constinit IconElement icon_a = {
    .head = {.kind = element_icon,
             .bitmap_id = 0x3000,
             .position = {.x = 0, .y = 0},
             .host_pair = {},
             .second_point = {.x = 0, .y = 0},
             .gauge = &gauge_header,
             .host_word = 0,
             .children = icon_a_children,
             .failures = nullptr,
             .image_flags = image_bit0,
             .reserved = {}},
    .variable = {.token = 0, .host_words = {}, .value = 0.0, .host_tail = {}},
    .callback = nullptr,
    .reserved_words = {},
    .icon_setting = 1,
    .host_words = {},
};

// Neither variant starts with image_hidden set; lighting_switch sets or clears that bit at run
// time and keeps the others, image_bit2 included.
constinit NeedleElement needle_b = {
    .head = {.kind = element_needle,
             .bitmap_id = 0x2000,
             .position = {.x = 127, .y = 127},
             .host_pair = {},
             .second_point = {.x = 0, .y = 5},
             .gauge = &gauge_header,
             .host_word = 0,
             .children = needle_b_children,
             .failures = itt_failures,
             .image_flags = image_bit0 | image_bit1 | image_bit2,
             .reserved = {}},
    .variable = {.token = 144, .host_words = {}, .value = 0.0, .host_tail = {}},
    .callback = itt_needle_clamp,
    .reserved_words = {},
    .needle_point = {.x = 191, .y = 16},
    .dial_table = itt_dial_b.points,
    .dial_count = itt_dial_count,
    .needle_setting = 6,
    .host_words = {},
};

// The end of the chain, so it has no child list. Keep its token, callback and dial points equal to
// needle B's, or the reading would change with the lighting.
constinit NeedleElement needle_a = {
    .head = {.kind = element_needle,
             .bitmap_id = 0x2000,
             .position = {.x = 127, .y = 127},
             .host_pair = {},
             .second_point = {.x = 0, .y = 5},
             .gauge = &gauge_header,
             .host_word = 0,
             .children = nullptr,
             .failures = itt_failures,
             .image_flags = image_bit0 | image_bit1,
             .reserved = {}},
    .variable = {.token = 144, .host_words = {}, .value = 0.0, .host_tail = {}},
    .callback = itt_needle_clamp,
    .reserved_words = {},
    .needle_point = {.x = 191, .y = 16},
    .dial_table = itt_dial_a.points,
    .dial_count = itt_dial_count,
    .needle_setting = 6,
    .host_words = {},
};

constinit StaticElement* gauge_root = &gauge_background;

constinit char gauge_name[] = "KMV PT67R ITT 1";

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
// Both variants belong to one gauge, so a single header is listed before the closing null.
constinit ModuleLinkage Linkage = {
    .version = module_linkage_version,
    .module_init = module_start,
    .module_deinit = module_stop,
    .reserved = {},
    .gauges = {&gauge_header, nullptr},
};
}
