// A frame starts with one copy of the gauge's fixed layer (the panel colour and the bitmaps that
// never move, composed once per set of image flags and night mode), or a turned bitmap drawn
// first copies the layer in itself, leaving out what it covers: every frame must be exactly what
// painting the panel colour and drawing each element in turn gives, whatever the flags did since
// the last frame, whatever the canvas held before, and wherever on a canvas and inside whatever
// clip the gauge is drawn.
#include <gtest/gtest.h>

#include <map>

#include "bench/draw/drawing_hints.h"
#include "bench/draw/element_drawers.h"

#include "tests/draw/drawn_gauge.h"

namespace {

// Where on a canvas the gauge is drawn: the canvas larger than the gauge by (extra_x, extra_y),
// the gauge's (0, 0) at (offset_x, offset_y), and a clip (in canvas pixels) where clip_width > 0.
struct Placement {
  const char* what;
  int extra_x, extra_y, offset_x, offset_y;
  int clip_x, clip_y, clip_width, clip_height;
};

const Placement placements[] = {
    {"on a canvas of its own", 0, 0, 0, 0, 0, 0, 0, 0},
    {"at an offset on a larger canvas", 80, 60, 37, 21, 0, 0, 0, 0},
    {"at an offset, clipped through its middle", 80, 60, 37, 21, 60, 50, 190, 240},
};

// A canvas for the placement that holds anything but the panel, its context moved and clipped.
bench::Canvas placed_canvas(DrawnGauge& g, const Placement& at) {
  bench::Canvas canvas(g.drawer.width() + at.extra_x, g.drawer.height() + at.extra_y);
  cairo_t* cr = canvas.context();
  cairo_set_source_rgb(cr, 1, 0, 1);
  cairo_paint(cr);
  if (at.clip_width > 0) {
    cairo_rectangle(cr, at.clip_x, at.clip_y, at.clip_width, at.clip_height);
    cairo_clip(cr);
  }
  cairo_translate(cr, at.offset_x, at.offset_y);
  return canvas;
}

// The frame drawn the plain way: the gauge's rectangle filled with the panel colour, then every
// element not hidden drawn by its kind's drawer, parent before children.
Picture element_by_element(DrawnGauge& g, bool night, const Placement& at) {
  bench::Canvas canvas = placed_canvas(g, at);
  cairo_t* cr = canvas.context();
  cairo_save(cr);
  const uint32_t panel = panel_pixel(night);
  cairo_set_source_rgb(cr, channel(panel, 16) / 255.0, channel(panel, 8) / 255.0, channel(panel, 0) / 255.0);
  cairo_rectangle(cr, 0, 0, g.drawer.width(), g.drawer.height());
  cairo_fill(cr);
  cairo_restore(cr);
  const bench::DrawingHints& hints = g.drawer.hints();
  const ElementHeader& root = g.root();
  const bench::FrameState frame{
      cr, g.drawer.bitmaps(), hints, g.session.values(), night, double(root.position.x), double(root.position.y)};
  std::map<const ElementHeader*, bench::TextLayout> layouts;
  for (const bench::ElementNode& node : g.session.elements()) {
    const ElementHeader* e = node.element;
    if (e->image_flags & image_hidden) continue;
    const bench::TextLayout* layout = nullptr;
    if (const StringElement* s = bench::element_as<StringElement>(e))
      layout = &layouts.try_emplace(e, bench::prepare_text_layout(*s)).first->second;
    bench::draw_element(frame, node, layout);
  }
  return picture_of(canvas);
}

// The drawer's frame over what the canvas held: it must cover all of the gauge's rectangle
// inside the clip, and nothing else.
Picture drawn_by_the_drawer(DrawnGauge& g, bool night, const Placement& at) {
  bench::Canvas canvas = placed_canvas(g, at);
  g.drawer.draw(canvas.context(), g.session.values(), bench::DrawOptions{.night = night});
  return picture_of(canvas);
}

struct Frame {
  bench::VariableValues variables;
  bool night;
  int32_t cell;             // itt2_on, where the gauge has it
  bool hide_first_leading;  // the root static hidden for this frame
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
    for (const Placement& at : placements)
      EXPECT_EQ(first_difference(drawn_by_the_drawer(g, f.night, at), element_by_element(g, f.night, at)), "")
          << GetParam() << " frame " << index << ", " << at.what;
    root->image_flags = root_flags;
    ++index;
  }
}

INSTANTIATE_TEST_SUITE_P(Gauges, FixedLayer, testing::Values("Dravel", "Ombrisk", "Kestrune"));

}  // namespace
