/*
 * Prepares a gauge's drawing data once in the constructor and paints frames from it in draw(). A
 * frame first puts down the leading run of fixed elements through the static layer, then sends the
 * rest in list order through draw_element, which picks the drawer for the kind. Changed flags in
 * the records show at the next frame, while text layouts, hints, canvas size and the leading count
 * stay as they were at construction.
 */
#include "bench/draw/gauge_drawer.h"

#include <optional>
#include <span>
#include <utility>

#include "bench/draw/element_drawers.h"
#include "bench/sys/bench_error.h"

namespace bench {

namespace {

// A canvas side the bench can make and address: well below what Cairo's 16.16 coordinates hold.
constexpr int64_t max_canvas_side = 16384;

int canvas_side(int64_t origin, int64_t bitmap_side, const char* axis) {
  // Summed in 64 bits so that a large position cannot overflow before the test. An origin of 16000
  // with a 407-pixel bitmap gives 16407 and is refused; exactly 16384 passes.
  const int64_t side = origin + bitmap_side;
  if (origin < 0 || side > max_canvas_side)
    throw BenchError(std::string("the root static's position ") + axis + " " + std::to_string(origin) +
                     " puts the gauge outside a canvas of at most " + std::to_string(max_canvas_side) + " pixels");
  return static_cast<int>(side);
}

}  // namespace

GaugeDrawer::GaugeDrawer(const ModuleFile& file, const std::vector<ElementNode>& elements,
                         const std::string& gauge_name)
    : elements_(elements), gauge_name_(gauge_name), bitmaps_(file, elements) {
  if (elements_.empty()) throw BenchError("gauge \"" + gauge_name_ + "\" has no elements to draw");
  // Layouts are keyed by the record's address, so the records must stay where they are.
  for (const ElementNode& node : elements_)
    if (const StringElement* s = element_as<StringElement>(node.element))
      layouts_.emplace(node.element, prepare_text_layout(*s));
  const ElementHeader& root = *elements_.front().element;
  // The root must name a bitmap: without one, this lookup throws.
  width_ = canvas_side(root.position.x, bitmaps_.width(root.bitmap_id), "x");
  height_ = canvas_side(root.position.y, bitmaps_.height(root.bitmap_id), "y");
  origin_x_ = root.position.x;
  origin_y_ = root.position.y;
  // Needs bitmaps_ already filled; the lambda is used only during this call.
  hints_ = drawing_hints_for(elements_, [this](int32_t id) {
    return std::optional{std::pair{bitmaps_.width(id), bitmaps_.height(id)}};
  });
  leading_fixed_ = leading_fixed_elements(elements_);
  layer_ = StaticLayer(width_, height_);
}

void draw_element(const FrameState& frame, const ElementNode& node, const TextLayout* text_layout) {
  struct Drawers {
    const FrameState& frame;
    const ElementNode& node;
    const TextLayout* text_layout;
    // A node without a parent is the root.
    void operator()(const StaticElement& e) const { draw_static(frame, e, node.parent == nullptr); }
    void operator()(const NeedleElement& e) const { draw_needle(frame, e); }
    void operator()(const StringElement& e) const {
      if (!text_layout) throw BenchError("element \"" + node.path + "\": its text was not prepared at install");
      draw_string(frame, e, *text_layout);
    }
    void operator()(const IconElement& e) const { draw_icon(frame, e); }
    void operator()(const MovingElement& e) const { draw_moving(frame, e); }
    void operator()(const SpriteElement& e) const { draw_sprite(frame, e); }
  };
  visit_element(std::as_const(*node.element), Drawers{frame, node, text_layout});
}

// Null is normal for kinds other than strings; draw_element throws if a string gets it.
const TextLayout* GaugeDrawer::layout_of(const ElementHeader* element) const {
  const auto it = layouts_.find(element);
  return it == layouts_.end() ? nullptr : &it->second;
}

void GaugeDrawer::draw(cairo_t* cr, const SampledValues& values, const DrawOptions& options) const {
  FrameState frame{cr, bitmaps_, hints_, values, options.night, double(origin_x_), double(origin_y_), options.filter};
  frame.ground = options.ground;
  const std::span<const ElementNode> all(elements_);
  const std::span<const ElementNode> leading = all.first(leading_fixed_);
  std::span<const ElementNode> rest = all.subspan(leading_fixed_);
  // A turned bitmap drawn first copies the fixed layer in itself, leaving out the part it
  // covers (most of a pitch ladder's window), instead of painting over a full copy.
  const ElementHeader* first = rest.empty() ? nullptr : rest.front().element;
  std::optional<Underlay> underlay;
  // A hidden first element is not drawn and so could not copy the layer; the layer is then painted
  // in full below.
  if (first != nullptr && !(first->image_flags & image_hidden) && element_kind(first->kind)->turned)
    underlay = layer_.underlay(frame, leading);
  if (underlay) {
    // The underlay goes into a copy of the frame, so that later elements do not copy the layer
    // again over what is already drawn.
    FrameState first_frame = frame;
    first_frame.underlay = &*underlay;
    draw_element(first_frame, rest.front(), layout_of(first));
    // Already drawn, so it is dropped from the loop below.
    rest = rest.subspan(1);
  } else {
    layer_.paint(frame, leading);
  }
  for (const ElementNode& node : rest)
    if (!(node.element->image_flags & image_hidden)) draw_element(frame, node, layout_of(node.element));
  // Cairo keeps an error in the context and draws nothing more; say so rather than go blank.
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
    throw BenchError(std::string("drawing failed: ") + cairo_status_to_string(cairo_status(cr)));
}

}  // namespace bench
