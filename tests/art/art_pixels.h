#pragma once
// Reading the committed art in the tests: the files, pixel classes and samples along rays.
#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>

#include "bench/file/dib_image.h"

#include "tests/support/test_paths.h"
#include "tools/art/dial_math.h"

namespace bench {
inline std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "(" << int{c.r} << ", " << int{c.g} << ", " << int{c.b} << ")";
}
}  // namespace bench

namespace art_pixels {

inline std::string art_path(const std::string& file) { return test_paths::source_dir() + "/" + file; }
inline bench::DibImage read_art(const std::string& file) { return bench::read_bmp_file(art_path(file)); }

inline bool is_white(bench::Rgb c) { return std::min({c.r, c.g, c.b}) >= 190; }
inline bool is_red(bench::Rgb c) { return c.r >= 170 && c.g <= 90 && c.b <= 90; }
inline bool is_green(bench::Rgb c) { return c.g >= 150 && c.r <= 100 && c.b <= 130; }
inline bool is_mark(bench::Rgb c) { return is_white(c) || is_red(c); }
// Dial face or ground, nothing drawn on it.
inline bool is_dark(bench::Rgb c) { return std::max({c.r, c.g, c.b}) <= 100; }
inline int brightness(bench::Rgb c) { return (c.r + c.g + c.b) / 3; }

struct RaySample {
  art::PixelPoint pixel;
  bench::Rgb colour;
};

// The pixel nearest to the point `radius` out from `centre` in direction `degrees`.
inline RaySample along_ray(const bench::DibImage& image, art::PixelPoint centre, double degrees, double radius) {
  const art::PixelPoint p = art::pixel_toward(centre, degrees, radius);
  return {p, image.at(p.x, p.y)};
}

// Brightness at a point between pixel centres, interpolated from the four nearest pixels.
inline double brightness_between(const bench::DibImage& image, art::PlanePoint p) {
  const int x0 = static_cast<int>(std::floor(p.x)), y0 = static_cast<int>(std::floor(p.y));
  const double fx = p.x - x0, fy = p.y - y0;
  auto at = [&](int x, int y) { return static_cast<double>(brightness(image.at(x, y))); };
  return (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
         (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
}

// A count of the pixels inside a circle that are at least this bright.
inline int bright_pixels_within(const bench::DibImage& image, art::PixelPoint centre, double radius, int least) {
  int count = 0;
  for (int y = centre.y - static_cast<int>(radius); y <= centre.y + static_cast<int>(radius); ++y)
    for (int x = centre.x - static_cast<int>(radius); x <= centre.x + static_cast<int>(radius); ++x)
      if (art::distance_between(centre, {x, y}) <= radius && brightness(image.at(x, y)) >= least) ++count;
  return count;
}

}  // namespace art_pixels
