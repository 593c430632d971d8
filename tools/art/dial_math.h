#pragma once
// Directions and distances on a dial in a bitmap's own pixel space (pixel indices, x to the
// right, y downward). Directions are degrees clockwise from 12 o'clock, as a needle turns.
// Shared by the art code and by the tests that read the drawn pixels.
#include <cmath>

namespace art {

struct PixelPoint {
  int x = 0;
  int y = 0;
};

struct PlanePoint {
  double x = 0;
  double y = 0;
};

inline constexpr double pi = 3.14159265358979323846;

inline double distance_between(PixelPoint from, PixelPoint to) { return std::hypot(to.x - from.x, to.y - from.y); }

// In [0, 360).
inline double direction_degrees(PixelPoint from, PixelPoint to) {
  const double degrees = std::atan2(to.x - from.x, -(to.y - from.y)) * 180.0 / pi;
  return degrees < 0 ? degrees + 360.0 : degrees;
}

// The point `radius` pixels from `centre` in direction `degrees`, in pixel-index coordinates
// (the centre of pixel (x, y) is (x, y)).
inline PlanePoint point_toward(PlanePoint centre, double degrees, double radius) {
  const double radians = degrees * pi / 180.0;
  return {centre.x + radius * std::sin(radians), centre.y - radius * std::cos(radians)};
}
inline PlanePoint point_toward(PixelPoint centre, double degrees, double radius) {
  return point_toward(PlanePoint{static_cast<double>(centre.x), static_cast<double>(centre.y)}, degrees, radius);
}

// The pixel whose centre is nearest to that point.
inline PixelPoint pixel_toward(PixelPoint centre, double degrees, double radius) {
  const PlanePoint p = point_toward(centre, degrees, radius);
  return {static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y))};
}

}  // namespace art
