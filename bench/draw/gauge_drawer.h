#pragma once
// Draws one gauge's element tree with Cairo: everything it needs (bitmaps as surfaces, faces and
// text sizes, drawing hints) is prepared when it is made, at install; a frame then walks the
// elements parent before children in child-list order and hands each to its kind's drawer.
#include <cairo.h>

#include <map>
#include <string>
#include <vector>

#include "bench/draw/draw_options.h"
#include "bench/draw/drawing_hints.h"
#include "bench/draw/gauge_bitmaps.h"
#include "bench/draw/static_layer.h"
#include "bench/draw/text_layout.h"
#include "bench/file/element_tree.h"
#include "bench/file/module_file.h"

namespace bench {

class GaugeDrawer {
 public:
  // Draws the elements of a module file's gauge; `elements` are the records to draw, read afresh
  // (image flags included) at every frame, and must outlive the drawer. Throws BenchError naming
  // the bitmap or face that cannot be prepared, or a gauge that does not fit a canvas.
  GaugeDrawer(const ModuleFile& file, const std::vector<ElementNode>& elements, const std::string& gauge_name);

  // The gauge's size on the canvas: the root static's position plus its bitmap's size.
  int width() const { return width_; }
  int height() const { return height_; }
  const std::string& gauge_name() const { return gauge_name_; }
  const GaugeBitmaps& bitmaps() const { return bitmaps_; }
  const DrawingHints& hints() const { return hints_; }

  // Draws the gauge with its canvas point (0, 0) at the current user-space origin: the gauge's
  // rectangle is first covered with the ground (the panel's colour, another, or nothing: then the
  // rectangle is cleared) and the bitmaps that never move (so the canvas under it need not be
  // cleared), then every element whose bit 30 is clear is drawn.
  // Bit 30 leaves that element alone undrawn, not its children.
  void draw(cairo_t* cr, const SampledValues& values, const DrawOptions& options) const;

 private:
  const TextLayout* layout_of(const ElementHeader* element) const;

  const std::vector<ElementNode>& elements_;
  std::string gauge_name_;
  DrawingHints hints_;
  GaugeBitmaps bitmaps_;
  std::map<const ElementHeader*, TextLayout> layouts_;
  int origin_x_ = 0, origin_y_ = 0;
  int width_ = 0, height_ = 0;
  size_t leading_fixed_ = 0;  // elements drawn into the layer
  StaticLayer layer_{0, 0};
};

}  // namespace bench
