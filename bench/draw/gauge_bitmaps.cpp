/*
 * Decodes each bitmap the elements name at construction, then builds Cairo surfaces and
 * turned-blit sources from it on first request. surface() and turned() choose among four slots by
 * the same two flags, and turned() makes its source from the surface in the matching slot. The
 * slots are filled inside const methods without a lock, hence the limit to one thread at a time.
 */
#include "bench/draw/gauge_bitmaps.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/draw/night_mode.h"
#include "bench/sys/bench_error.h"

namespace bench {

namespace {

// "bitmap 0x1000", as info names a bitmap resource.
std::string bitmap_name(int id) {
  char text[32];
  std::snprintf(text, sizeof text, "bitmap 0x%X", static_cast<unsigned>(id));
  return text;
}

}  // namespace

SurfaceHandle surface_from_dib(const DibImage& image, bool black_transparent, bool dimmed) {
  SurfaceHandle surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width(), image.height()));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
    throw BenchError("cannot make a " + std::to_string(image.width()) + "x" + std::to_string(image.height()) +
                     " surface");
  // Cairo requires a flush before its pixels are written directly and mark_dirty afterwards, so
  // that nothing it holds about the surface goes stale.
  cairo_surface_flush(surface.get());
  unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  for (int y = 0; y < image.height(); ++y) {
    // The stride counts bytes, not pixels, so the row is found before the cast to 32-bit words.
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < image.width(); ++x) {
      const Rgb c = image.at(x, y);
      // Tested on the day colour, before dimming: (1, 1, 1) dims to (0, 0, 0) but stays opaque.
      if (black_transparent && c == Rgb{0, 0, 0}) {
        row[x] = 0;  // premultiplied: a transparent pixel is all zero
        continue;
      }
      const uint32_t r = dimmed ? dim_channel(c.r) : c.r;
      const uint32_t g = dimmed ? dim_channel(c.g) : c.g;
      const uint32_t b = dimmed ? dim_channel(c.b) : c.b;
      row[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
  }
  cairo_surface_mark_dirty(surface.get());
  return surface;
}

GaugeBitmaps::GaugeBitmaps(const ModuleFile& file, const std::vector<ElementNode>& elements) {
  for (const ElementNode& node : elements) {
    const int32_t id = node.element->bitmap_id;
    // A negative id prepares nothing, and a later request for it throws in prepared().
    if (id < 0) continue;
    auto it = bitmaps_.find(id);
    if (it == bitmaps_.end()) {
      const FileResource* resource = find_resource(file, resource_type_bitmap, static_cast<uint32_t>(id));
      if (!resource) throw BenchError("element \"" + node.path + "\": " + bitmap_name(id) + " is not in the module");
      Prepared p;
      try {
        p.image = decode_dib(resource->data);
      } catch (const BenchError& e) {
        // The decoder's reasons start "bitmap: "; the name with its number stands in for that.
        std::string reason = e.what();
        if (reason.starts_with("bitmap: ")) reason.erase(0, 8);
        throw BenchError("element \"" + node.path + "\": " + bitmap_name(id) + " cannot be decoded: " + reason);
      }
      it = bitmaps_.emplace(id, std::move(p)).first;
    }
    // Outside the block above because a bitmap first named by a static may be named again by a
    // needle. The flag is only set here, so the order of the elements does not matter.
    if (element_kind(node.element->kind)->turned) it->second.is_turned = true;
  }
}

const GaugeBitmaps::Prepared& GaugeBitmaps::prepared(int32_t id) const {
  auto it = bitmaps_.find(id);
  if (it == bitmaps_.end()) throw BenchError(bitmap_name(id) + " was not prepared at install");
  return it->second;
}

// The caller borrows the pointer; the handle in the slot keeps the surface.
cairo_surface_t* GaugeBitmaps::surface(int32_t id, bool black_transparent, bool dimmed) const {
  const Prepared& p = prepared(id);
  // The black-transparent night copy, for example, is slot 2 + 1 = 3.
  SurfaceHandle& surface = p.surfaces[(black_transparent ? 2 : 0) + (dimmed ? 1 : 0)];
  if (!surface) surface = surface_from_dib(p.image, black_transparent, dimmed);
  return surface.get();
}

const TurnedSource& GaugeBitmaps::turned(int32_t id, bool black_transparent, bool dimmed) const {
  const Prepared& p = prepared(id);
  if (!p.is_turned) throw BenchError(bitmap_name(id) + " was not prepared for turning");
  std::optional<TurnedSource>& turned = p.turned[(black_transparent ? 2 : 0) + (dimmed ? 1 : 0)];
  if (!turned) turned = prepare_turned_source(surface(id, black_transparent, dimmed));
  return *turned;
}

int GaugeBitmaps::width(int32_t id) const { return prepared(id).image.width(); }
int GaugeBitmaps::height(int32_t id) const { return prepared(id).image.height(); }
const DibImage& GaugeBitmaps::image(int32_t id) const { return prepared(id).image; }

}  // namespace bench
