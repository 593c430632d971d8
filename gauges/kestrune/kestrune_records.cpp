// Module Kestrune: the flight display gauge "v62_Kestrune", a pitch ladder, a heading tape and two
// numeric readouts on a display bezel.
#include "frame/gauge_binding.h"
#include "frame/gauge_routines.h"
#include "gauges/kestrune/display_geometry.h"
#include "gauges/kestrune/heading_tape_value.h"
#include "gauges/kestrune/left_readout_text.h"
#include "gauges/kestrune/pitch_clamp.h"
#include "gauges/kestrune/readout_elements.h"
#include "gauges/kestrune/readout_text.h"
#include "gauges/kestrune/readout_value.h"
#include "gauges/kestrune/right_readout_text.h"
#include "panel/moving_element.h"
#include "panel/sprite_element.h"
#include "panel/string_element.h"

// Ties a ladder, two readouts and a tape to five sampled variables through records that point at
// each other. From Linkage the path runs through the header and gauge_root to the background,
// whose child list names the other four elements. A sampled value goes through its value callback,
// where there is one, before it acts on its element; the readouts then pass theirs to a string
// callback that writes the text. A pitch of 50 is held at 43 and shifts the ladder 86 rows; a
// heading of 90 becomes 270, which lies 432 columns right of the tape's left-hand N.
extern SpriteElement pitch_ladder;
// These two are declared here because background_children takes their addresses before they are
// defined. The readouts get the same kind of declaration from readout_elements.h, which their
// string callbacks need as well.
extern MovingElement heading_tape;

// The one failure list of the gauge, named by all five elements.
constinit FailureRule display_failures[] = {
    {.key = 8, .action = 0, .reserved = 0},
    {.key = 0, .action = 0, .reserved = 0},
};

// Four children, then a null that ends the list. An element left out here cannot be reached from
// the root, even if its record is complete.
constinit ElementHeader* background_children[] = {&pitch_ladder.head, &left_readout.head, &right_readout.head,
                                                  &heading_tape.head, nullptr};

// The root of the tree, with no variable of its own. Its host_ref is null until list_install fills
// it, so host_record_plus_4 must not be relied on before then.
constinit StaticElement gauge_background = {
    .head = {.kind = element_static,
             .bitmap_id = kestrune_display::bezel_bitmap,
             .position = {.x = 0, .y = 0},
             .host_pair = {},
             .second_point = {.x = 0, .y = 0},
             .gauge = &gauge_header,
             .host_word = 0,
             .children = background_children,
             .failures = display_failures,
             .image_flags = image_bit0,
             .reserved = {}},
    .host_ref = nullptr,
    .host_words = {},
};

// Shifted vertically by pitch (token 78, 2 pixels a degree) and turned by bank (token 80).
constinit SpriteElement pitch_ladder = {
    .head = {.kind = element_sprite,
             .bitmap_id = kestrune_display::ladder_bitmap,
             .position = {.x = 71, .y = 120},
             .host_pair = {},
             .second_point = {.x = 203, .y = 250},
             .gauge = &gauge_header,
             .host_word = 0,
             .children = nullptr,
             .failures = display_failures,
             .image_flags = image_bit0,
             .reserved = {}},
    .x_variable = {.token = 0, .host_words = {}, .value = 0.0, .host_tail = {}},
    .x_callback = nullptr,
    .x_scale = 0.0,
    .y_variable = {.token = 78, .host_words = {}, .value = 0.0, .host_tail = {}},
    .y_callback = pitch_clamp,
    .y_scale = kestrune_display::ladder_rows_per_degree,
    .angle_variable = {.token = 80, .host_words = {}, .value = 0.0, .host_tail = {}},
    .angle_callback = nullptr,
    .angle_scale = -1.0,
    .float_settings = {0.75f, 0.55f},
    .int_settings = {76, 76},
    .host_words = {},
};

// text_length is 5, four characters and the zero byte, which agrees with the limits -999 and 9999
// in left_readout_field. A value of 12.9 shows as two spaces and 12, and -1500 shows as -999.
// text_buffer starts null because the buffer belongs to the host, so the string callback must not
// run before the host has supplied one. Only the first variable is in use; the other two have
// token 0 and no callback.
constinit StringElement left_readout = {
    .head = {.kind = element_string,
             .bitmap_id = no_bitmap,
             .position = {.x = 50, .y = 230},
             .host_pair = {},
             .second_point = {.x = 0, .y = 0},
             .gauge = &gauge_header,
             .host_word = 0,
             .children = nullptr,
             .failures = display_failures,
             .image_flags = image_bit0,
             .reserved = {}},
    .variables = {{.token = 61, .host_words = {}, .value = 0.0, .host_tail = {}},
                  {.token = 0, .host_words = {}, .value = 0.0, .host_tail = {}},
                  {.token = 0, .host_words = {}, .value = 0.0, .host_tail = {}}},
    .reserved_words = {},
    .callbacks = {readout_value, nullptr, nullptr},
    .string_callback = left_readout_text,
    .text_buffer = nullptr,
    .reserved_word = 0,
    .box_size = {60, 35},
    .reserved_pair = {},
    .text_colour = 0x0040FF40,
    .reserved_block = {},
    .font_face = "Arial",
    .font_weight = 400,
    .string_setting = 1,
    .text_flags = 0x25,
    .text_length = left_readout_field.text_length,
    .host_words = {},
};

// Set up like the left readout, but its field is one character wider: text_length is 6, and
// write_readout_text derives its width of 5 from the same right_readout_field. So 123456 shows as
// 99999, and a NaN as five dashes. Keep text_length tied to that field: a smaller number here
// would let the callback write past the end of the host's buffer.
constinit StringElement right_readout = {
    .head = {.kind = element_string,
             .bitmap_id = no_bitmap,
             .position = {.x = 280, .y = 230},
             .host_pair = {},
             .second_point = {.x = 0, .y = 0},
             .gauge = &gauge_header,
             .host_word = 0,
             .children = nullptr,
             .failures = display_failures,
             .image_flags = image_bit0,
             .reserved = {}},
    .variables = {{.token = 73, .host_words = {}, .value = 0.0, .host_tail = {}},
                  {.token = 0, .host_words = {}, .value = 0.0, .host_tail = {}},
                  {.token = 0, .host_words = {}, .value = 0.0, .host_tail = {}}},
    .reserved_words = {},
    .callbacks = {readout_value, nullptr, nullptr},
    .string_callback = right_readout_text,
    .text_buffer = nullptr,
    .reserved_word = 0,
    .box_size = {80, 40},
    .reserved_pair = {},
    .text_colour = 0x0040FF40,
    .reserved_block = {},
    .font_face = "Arial",
    .font_weight = 400,
    .string_setting = 1,
    .text_flags = 0x25,
    .text_length = right_readout_field.text_length,
    .host_words = {},
};

// Slid along its length by heading (token 83); 0 to 360 spans the left-hand N to the right-hand N.
constinit MovingElement heading_tape = {
    .head = {.kind = element_moving,
             .bitmap_id = kestrune_display::tape_bitmap,
             .position = {.x = 100, .y = 90},
             .host_pair = {},
             .second_point = {.x = 0, .y = 0},
             .gauge = &gauge_header,
             .host_word = 0,
             .children = nullptr,
             .failures = display_failures,
             .image_flags = image_bit1,
             .reserved = {}},
    .x_variable = {.token = 83, .host_words = {}, .value = 0.0, .host_tail = {}},
    .x_callback = heading_tape_value,
    .x_min = kestrune_display::tape_range_min,
    .x_max = kestrune_display::tape_range_max,
    .y_variable = {.token = 0, .host_words = {}, .value = 0.0, .host_tail = {}},
    .y_callback = nullptr,
    .y_min = 0.0,
    .y_max = 0.0,
    .host_words = {},
};

// A variable rather than a constant: current_root reads it afresh at each call, and the header
// holds its address.
constinit StaticElement* gauge_root = &gauge_background;

// The boxes are all zero, and the entry of kind mouse_rect_end closes the list.
constinit MouseRect gauge_mouse_list[3] = {
    {.kind = 1, .box = {}, .option = -1, .host_id = 0xA505, .tail_words = {}},
    {.kind = 3, .box = {}, .option = -1, .host_id = 0, .tail_words = {}},
    {.kind = mouse_rect_end, .box = {}, .option = -1, .host_id = 0, .tail_words = {}},
};

// An array rather than a pointer to a literal, so the characters lie in writable data.
constinit char gauge_name[] = "v62_Kestrune";

// All five elements point back here through their gauge field, while root_var leads from here to
// the root. Constant initialisation sets these links before any code of the module runs, so no
// start routine has to build them.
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
    .nominal_size = 89,
    .host_words = {},
};

extern "C" {
// The module has nothing to start or stop: one empty routine serves both slots.
constinit ModuleLinkage Linkage = {
    .version = module_linkage_version,
    .module_init = module_start,
    .module_deinit = module_start,
    .reserved = {},
    .gauges = {&gauge_header, nullptr},
};
}
