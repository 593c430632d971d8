#pragma once
// New faces for the three gauges in styles of their own, drawn to the shipped faces' points:
// what a panel builder makes of the bitmaps gauge-bench bitmaps writes.
#include <cairo.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace art {

struct ExampleSkin {
  const char* module;  // Dravel, Kestrune or Ombrisk
  uint32_t bitmap;     // the identifier of the bitmap it replaces
  int width = 0, height = 0;
  std::function<void(cairo_t*)> draw;  // onto a transparent ARGB32 surface of that size
};

std::vector<ExampleSkin> example_skins();

}  // namespace art
