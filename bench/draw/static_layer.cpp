/*
 * Composes the unmoving start of a gauge's drawing order into an offscreen image and reuses it
 * while night mode, ground and drawing flags stay the same. Both paint and underlay get that image
 * from entry_for, which searches the cache and draws a new layer on a miss. paint tries underlay's
 * direct pixel copy first and otherwise has Cairo copy the image. The cache is mutable, so these
 * const calls can change it.
 */
#include "bench/draw/static_layer.h"

#include "bench/draw/canvas.h"
#include "bench/draw/element_drawers.h"
#include "bench/draw/night_mode.h"
#include "bench/draw/pixel_target.h"
#include "bench/sys/bench_error.h"

namespace bench {

namespace {

// The image flags that change how an element is drawn.
constexpr uint32_t drawing_flags = image_hidden | image_bit0 | image_bit2;
// A module that keeps changing flags must not make the cache grow: past this many layers it starts over.
constexpr size_t max_layers = 8;

void draw_fixed(const FrameState& frame, const ElementNode& node) {
  if (!(node.element->image_flags & image_hidden)) draw_element(frame, node, nullptr);
}

}  // namespace

void paint_ground(cairo_t* cr, const Ground& ground, bool night) {
  // The caller's matrix and clip come back at the restore; in between, both are dropped so the
  // fill reaches the whole target.
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_reset_clip(cr);
  const auto channel = [night](uint8_t c) { return (night ? dim_channel(c) : c) / 255.0; };
  cairo_set_source_rgb(cr, channel(ground.red), channel(ground.green), channel(ground.blue));
  cairo_set_operator(cr, ground.transparent ? CAIRO_OPERATOR_CLEAR : CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_restore(cr);
}

size_t leading_fixed_elements(const std::vector<ElementNode>& elements) {
  size_t n = 0;
  while (n < elements.size() && element_kind(elements[n].element->kind)->fixed) ++n;
  return n;
}

const StaticLayer::Entry& StaticLayer::entry_for(const FrameState& frame, std::span<const ElementNode> leading) const {
  std::vector<uint32_t> flags;
  flags.reserve(leading.size());
  // Masked, so a change in any other image flag still finds the same layer.
  for (const ElementNode& node : leading) flags.push_back(node.element->image_flags & drawing_flags);
  for (const Entry& e : entries_)
    if (e.night == frame.night && e.ground == frame.ground && e.flags == flags) return e;
  // With eight layers held, a ninth combination frees them all, which ends any reference or pixel
  // pointer into them.
  if (entries_.size() >= max_layers) entries_.clear();

  SurfaceHandle surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
    throw BenchError("cannot make a " + std::to_string(width_) + "x" + std::to_string(height_) + " layer");
  ContextHandle cr(cairo_create(surface.get()));
  paint_ground(cr.get(), frame.ground, frame.night);
  FrameState layer_frame = frame;
  layer_frame.cr = cr.get();
  for (const ElementNode& node : leading) draw_fixed(layer_frame, node);
  // A Cairo context keeps its first error, so one check here covers all the drawing above.
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
    throw BenchError(std::string("drawing the gauge's fixed layer failed: ") +
                     cairo_status_to_string(cairo_status(cr.get())));
  cairo_surface_flush(surface.get());
  // Stored only once drawing has succeeded, so a throw above leaves no half-drawn layer to be
  // found later.
  entries_.push_back({frame.night, frame.ground, std::move(flags), std::move(surface)});
  return entries_.back();
}

std::optional<Underlay> StaticLayer::underlay(const FrameState& frame, std::span<const ElementNode> leading) const {
  int left, top;
  PixelTarget target;
  if (!whole_pixel_place(frame.cr, 0, 0, &left, &top) || !direct_pixels(frame.cr, &target)) return std::nullopt;
  cairo_surface_t* layer = entry_for(frame, leading).surface.get();
  return Underlay{cairo_get_target(frame.cr),
                  target.data,
                  target.stride,
                  cairo_image_surface_get_data(layer),
                  cairo_image_surface_get_stride(layer),
                  clipped_rect(target.clip, left, top, width_, height_),
                  left,
                  top};
}

void StaticLayer::paint(const FrameState& frame, std::span<const ElementNode> leading) const {
  if (const std::optional<Underlay> direct = underlay(frame, leading)) return copy_underlay(*direct);
  const Entry& layer = entry_for(frame, leading);
  cairo_t* cr = frame.cr;
  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, width_, height_);
  // SOURCE also writes the transparency beyond the layer's edges, so without this clip the paint
  // would clear the target around the gauge.
  cairo_clip(cr);
  cairo_set_source_surface(cr, layer.surface.get(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_restore(cr);
}

}  // namespace bench
