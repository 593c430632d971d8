// A frame starts with one copy of the gauge's fixed layer (the panel colour and the bitmaps that
// never move, composed once per set of image flags and night mode): every frame must be exactly
// what painting the panel colour and drawing each element in turn gives, whatever the flags did
// since the last frame, and whatever the canvas held before.
#include <gtest/gtest.h>

#include <map>

#include "bench/draw/drawing_hints.h"
#include "bench/draw/element_drawers.h"
#include "drawn_gauge.h"

namespace {

// The frame drawn the plain way: the canvas cleared, then every element not hidden drawn by its
// kind's drawer, parent before children.
Picture element_by_element(DrawnGauge& g, bool night) {
  bench::Canvas canvas(g.drawer.width(), g.drawer.height());
  canvas.clear(night);
  const bench::DrawingHints hints = bench::drawing_hints_for(g.drawer.gauge_name());
  const ElementHeader& root = g.root();
  const bench::FrameState frame{canvas.context(), g.drawer.bitmaps(), hints, g.session.values(), night,
                                double(root.position.x), double(root.position.y)};
  std::map<const ElementHeader*, bench::TextLayout> layouts;
  for (const bench::ElementNode& node : g.session.elements()) {
    const ElementHeader* e = node.element;
    if (e->image_flags & image_hidden) continue;
    switch (e->kind) {
      case element_static:
        bench::draw_static(frame, *reinterpret_cast<const StaticElement*>(e), node.parent == nullptr);
        break;
      case element_icon: bench::draw_icon(frame, *reinterpret_cast<const IconElement*>(e)); break;
      case element_needle: bench::draw_needle(frame, *reinterpret_cast<const NeedleElement*>(e)); break;
      case element_moving: bench::draw_moving(frame, *reinterpret_cast<const MovingElement*>(e)); break;
      case element_sprite: bench::draw_sprite(frame, *reinterpret_cast<const SpriteElement*>(e)); break;
      case element_string: {
        const auto& s = *reinterpret_cast<const StringElement*>(e);
        bench::draw_string(frame, s, layouts.try_emplace(e, bench::prepare_text_layout(s)).first->second);
        break;
      }
      default: break;
    }
  }
  return picture_of(canvas);
}

// The drawer's frame on a canvas that holds anything but the panel: it must cover all of it.
Picture drawn_over_garbage(DrawnGauge& g, bool night) {
  cairo_t* cr = g.canvas.context();
  cairo_set_source_rgb(cr, 1, 0, 1);
  cairo_paint(cr);
  g.drawer.draw(cr, g.session.values(), bench::DrawOptions{.night = night});
  return picture_of(g.canvas);
}

struct Frame {
  bench::VariableValues variables;
  bool night;
  int32_t cell;                 // itt2_on, where the gauge has it
  bool hide_first_leading;      // the root static hidden for this frame
};

class FixedLayer : public testing::TestWithParam<const char*> {};

TEST_P(FixedLayer, EveryFrameIsWhatDrawingEachElementGivesWhateverTheFlagsDo) {
  DrawnGauge g(GetParam());
  const bool has_cell = !g.session.host().named_cells().empty();
  // Values that move every element, day and night, the lighting switched back and forth, and the
  // background hidden and shown again, so the layer is made, reused and changed.
  const Frame frames[] = {
      {{{138, 2500}, {144, 3000}, {78, 5}, {80, 10}, {83, 45}}, false, 0, false},
      {{{138, 7400}, {144, 9000}, {78, -12}, {80, -33}, {83, 300}}, false, 1, false},
      {{{138, 100}, {144, 15000}, {78, 1.5}, {80, 90}, {83, 10}}, true, 1, false},
      {{{138, 9999}, {144, -100}, {78, 30}, {80, 0}, {83, 180}}, true, 0, false},
      {{{138, 5000}, {144, 8000}, {78, 0}, {80, 5}, {83, 90}}, false, 0, true},
      {{{138, 5000}, {144, 8000}, {78, 0}, {80, 5}, {83, 90}}, false, 1, false},
      {{{138, 2500}, {144, 3000}, {78, 5}, {80, 10}, {83, 45}}, false, 0, false},
  };
  int index = 0;
  for (const Frame& f : frames) {
    if (has_cell) g.session.host().set_named("itt2_on", f.cell);
    g.session.variables = f.variables;
    g.session.step();
    ElementHeader* root = g.session.elements().front().element;
    const uint32_t root_flags = root->image_flags;
    if (f.hide_first_leading) root->image_flags |= image_hidden;
    const Picture expected = element_by_element(g, f.night);
    const Picture drawn = drawn_over_garbage(g, f.night);
    root->image_flags = root_flags;
    EXPECT_EQ(first_difference(drawn, expected), "") << GetParam() << " frame " << index;
    ++index;
  }
}

INSTANTIATE_TEST_SUITE_P(Gauges, FixedLayer, testing::Values("Dravel", "Ombrisk", "Kestrune"));

}  // namespace
