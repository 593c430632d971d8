/*
 * Each deleter gives back one Cairo reference when its unique_ptr lets go, so an early return or
 * an exception leaks nothing.
 */
#pragma once
// Owning handles for Cairo objects.
#include <cairo.h>

#include <memory>

namespace bench {

struct SurfaceRelease {
  // A context drawing on the surface holds its own reference.
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextRelease {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
struct FontFaceRelease {
  void operator()(cairo_font_face_t* f) const { cairo_font_face_destroy(f); }
};

using SurfaceHandle = std::unique_ptr<cairo_surface_t, SurfaceRelease>;
using ContextHandle = std::unique_ptr<cairo_t, ContextRelease>;
using FontFaceHandle = std::unique_ptr<cairo_font_face_t, FontFaceRelease>;

}  // namespace bench
