#pragma once
// One drawer per element kind, and the one dispatch to them. Each draws its element alone (never
// its children) with the context's transformation and clip restored on return.
#include "panel/icon_element.h"
#include "panel/moving_element.h"
#include "panel/needle_element.h"
#include "panel/sprite_element.h"
#include "panel/static_element.h"
#include "panel/string_element.h"

#include "bench/draw/frame_state.h"
#include "bench/draw/text_layout.h"
#include "bench/file/element_tree.h"

namespace bench {

// The root static stands at the origin; any other static at its own position.
void draw_static(const FrameState& frame, const StaticElement& element, bool is_root);
void draw_needle(const FrameState& frame, const NeedleElement& element);
void draw_icon(const FrameState& frame, const IconElement& element);
void draw_string(const FrameState& frame, const StringElement& element, const TextLayout& layout);
void draw_moving(const FrameState& frame, const MovingElement& element);
void draw_sprite(const FrameState& frame, const SpriteElement& element);

// Draws an element with its kind's drawer; a string needs its prepared layout.
void draw_element(const FrameState& frame, const ElementNode& node, const TextLayout* text_layout);

// Paints a whole surface with its top-left corner at (x, y) of the current user space.
void paint_surface_at(cairo_t* cr, cairo_surface_t* surface, double x, double y, cairo_filter_t filter);
// The same for a needle's or a sprite's bitmap, turned by the current transformation: with the
// bench's own blit where it can, with Cairo otherwise.
void paint_turned_at(const FrameState& frame, const ElementHeader& e, double x, double y);

}  // namespace bench
