/*
 * Two ways to put ARGB32 pictures at whole-pixel places by working on surface memory directly. One
 * lays a single picture over a Cairo context's target inside its clip; the other builds a whole
 * target from an opaque ground and an ordered list of pictures. Both check formats and pixel
 * pointers before the first write, so a false return leaves the target's pixels as they were. Both
 * flush a surface before reading its memory and mark the target dirty after writing, which Cairo
 * requires of code that goes round it. Rectangles are half-open: x1 and y1 lie just outside.
 */
#include "bench/draw/unturned_blit.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "bench/draw/pixel_arithmetic.h"
#include "bench/draw/pixel_target.h"

namespace bench {

bool paint_unturned(cairo_t* cr, cairo_surface_t* surface, double x, double y) {
  if (cairo_get_operator(cr) != CAIRO_OPERATOR_OVER || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32)
    return false;
  int at_x, at_y;
  PixelTarget target;
  // Both calls must succeed before at_x, at_y and target are used: the first gives the picture's
  // place in target pixels, the second the target's memory and clip.
  if (!whole_pixel_place(cr, x, y, &at_x, &at_y) || !direct_pixels(cr, &target)) return false;
  cairo_surface_flush(surface);
  const unsigned char* from = cairo_image_surface_get_data(surface);
  if (from == nullptr) return false;
  const int from_stride = cairo_image_surface_get_stride(surface);
  const auto [x0, y0, x1, y1] = clipped_rect(target.clip, at_x, at_y, cairo_image_surface_get_width(surface),
                                             cairo_image_surface_get_height(surface));
  // Nothing of the picture falls inside the clip. That counts as painted, so the caller does not
  // go on to paint it with Cairo.
  if (x0 >= x1) return true;
  for (int row = y0; row < y1; ++row) {
    // The clipped rectangle is in target pixels, so the picture's place is taken off to find the
    // source pixel. With at_x = -3 and x0 = 0, the row starts at the picture's column 3. The row
    // offset is widened before it is multiplied by the stride, so the product is not limited to
    // int.
    const auto* in =
        reinterpret_cast<const uint32_t*>(from + static_cast<ptrdiff_t>(row - at_y) * from_stride) + (x0 - at_x);
    auto* out = reinterpret_cast<uint32_t*>(target.data + static_cast<ptrdiff_t>(row) * target.stride) + x0;
    const int count = x1 - x0;
    // A row of opaque pixels copied at once, any other put pixel by pixel.
    uint32_t all = 0xFFFFFFFFu;
    // The AND keeps an alpha of 255 only if every pixel has it: 0xFF102030 & 0x80FFFFFF is
    // 0x80102030, which falls below 0xFF000000 and sends the row to the slower loop.
    for (int i = 0; i < count; ++i) all &= in[i];
    if (all >= 0xFF000000u) {
      std::memcpy(out, in, static_cast<size_t>(count) * 4);
      continue;
    }
    for (int i = 0; i < count; ++i) put(out + i, in[i]);
  }
  // The pixels were changed behind Cairo's back, so it has to be told which rectangle to take as
  // new.
  cairo_surface_mark_dirty_rectangle(cairo_get_target(cr), x0, y0, x1 - x0, y1 - y0);
  return true;
}

namespace {

bool is_image(cairo_surface_t* surface, cairo_format_t format) {
  return cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE && cairo_image_surface_get_format(surface) == format;
}

// One picture's pixels over the ground's, out[i] = in[i] OVER (ground[i] made opaque). Four
// pixels at a time where the machine has SSE2: four opaque ones are copied, four clear ones let
// the ground through, and any other four are put one by one.
void over_ground(const uint32_t* in, const uint32_t* ground, uint32_t* out, int count) {
  int i = 0;
#if defined(__SSE2__)
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const __m128i zero = _mm_setzero_si128();
  for (; i + 4 <= count; i += 4) {
    // Loads and stores are the unaligned kind because a piece may start at any column. The opaque
    // test comes first so that the ground is not read at all for four opaque pixels.
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(s, alpha), alpha)) == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), s);
      continue;
    }
    const __m128i g = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ground + i)), alpha);
    // Clear here means the whole word is zero, not just its alpha; a pixel with zero alpha but
    // some colour goes through put like any mixed one.
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(s, zero)) == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), g);
      continue;
    }
    alignas(16) uint32_t d[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(d), g);
    for (int k = 0; k < 4; ++k) put(d + k, in[i + k]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_load_si128(reinterpret_cast<const __m128i*>(d)));
  }
#endif
  // Takes the one to three pixels left after the groups of four, or the whole span without SSE2:
  // for a count of 10, pixels 8 and 9.
  for (; i < count; ++i) {
    const uint32_t s = in[i];
    if (s >= 0xFF000000u) {
      out[i] = s;
      continue;
    }
    uint32_t d = ground[i] | 0xFF000000u;
    put(&d, s);
    out[i] = d;
  }
}

}  // namespace

bool compose_unturned(cairo_surface_t* target, cairo_surface_t* ground, std::span<const PlacedPicture> pictures) {
  if (!is_image(target, CAIRO_FORMAT_ARGB32) || !is_image(ground, CAIRO_FORMAT_RGB24)) return false;
  const int width = cairo_image_surface_get_width(target), height = cairo_image_surface_get_height(target);
  if (cairo_image_surface_get_width(ground) != width || cairo_image_surface_get_height(ground) != height) return false;
  struct Source {
    const unsigned char* data;
    int stride;
    int x, y;
    DeviceRect rect;  // what it covers of the target
  };
  std::vector<Source> sources;
  // Every picture is checked before the target is touched, so a bad one late in the list still
  // leaves the target unchanged. Pictures wholly outside the target are dropped here and cost
  // nothing in the row loop.
  for (const PlacedPicture& p : pictures) {
    if (!is_image(p.picture, CAIRO_FORMAT_ARGB32)) return false;
    cairo_surface_flush(p.picture);
    const unsigned char* data = cairo_image_surface_get_data(p.picture);
    if (data == nullptr) return false;
    const DeviceRect rect = clipped_rect(DeviceRect{0, 0, width, height}, p.x, p.y,
                                         cairo_image_surface_get_width(p.picture),
                                         cairo_image_surface_get_height(p.picture));
    if (rect.x0 < rect.x1) sources.push_back({data, cairo_image_surface_get_stride(p.picture), p.x, p.y, rect});
  }
  cairo_surface_flush(target);
  cairo_surface_flush(ground);
  unsigned char* to = cairo_image_surface_get_data(target);
  const unsigned char* from = cairo_image_surface_get_data(ground);
  if (to == nullptr || from == nullptr) return false;
  const int to_stride = cairo_image_surface_get_stride(target), from_stride = cairo_image_surface_get_stride(ground);
  // Holds pointers into sources, which must therefore not grow from here on. Both vectors live
  // outside the row loop so that their storage is reused from row to row.
  std::vector<const Source*> crossing;
  std::vector<int> edges;
  for (int y = 0; y < height; ++y) {
    auto* out = reinterpret_cast<uint32_t*>(to + static_cast<ptrdiff_t>(y) * to_stride);
    const auto* under = reinterpret_cast<const uint32_t*>(from + static_cast<ptrdiff_t>(y) * from_stride);
    const auto pixel = [y](const Source& s, int x) {
      return reinterpret_cast<const uint32_t*>(s.data + static_cast<ptrdiff_t>(y - s.y) * s.stride) + (x - s.x);
    };
    // The row cut where a picture's span starts or ends; each piece is covered by the same pictures.
    crossing.clear();
    // Starting with 0 and width makes the pieces cover the full row even where no picture crosses
    // it. Pictures at [10, 40) and [30, 60) in a row of 100 give the edges 0, 10, 30, 40, 60, 100:
    // ground, first, both, second, ground.
    edges.assign({0, width});
    for (const Source& s : sources)
      if (y >= s.rect.y0 && y < s.rect.y1) {
        // Pushed in the order of the list, which the overlap loop relies on to lay later pictures
        // on top.
        crossing.push_back(&s);
        edges.push_back(s.rect.x0);
        edges.push_back(s.rect.x1);
      }
    std::sort(edges.begin(), edges.end());
    for (size_t e = 0; e + 1 < edges.size(); ++e) {
      const int x0 = edges[e], x1 = edges[e + 1];
      // Edges that coincide, such as a picture starting at column 0, give empty pieces.
      if (x0 == x1) continue;
      const Source* only = nullptr;
      int covering = 0;
      for (const Source* s : crossing)
        if (s->rect.x0 <= x0 && x1 <= s->rect.x1) only = s, ++covering;
      if (covering == 0) {
        for (int x = x0; x < x1; ++x) out[x] = under[x] | 0xFF000000u;
      } else if (covering == 1) {
        over_ground(pixel(*only, x0), under + x0, out + x0, x1 - x0);
      } else {
        // Overlapping pictures are gathered in d and the pixel is stored once, so the target never
        // holds a half-composed value. The ground's top byte is unused in RGB24, hence the OR that
        // makes it opaque.
        for (int x = x0; x < x1; ++x) {
          uint32_t d = under[x] | 0xFF000000u;
          for (const Source* s : crossing)
            if (s->rect.x0 <= x0 && x1 <= s->rect.x1) put(&d, *pixel(*s, x));
          out[x] = d;
        }
      }
    }
  }
  cairo_surface_mark_dirty(target);
  return true;
}

}  // namespace bench
