#pragma once
// The face a string element names, found through fontconfig ("Arial" finds Arial itself or a
// metric-compatible face such as Liberation Sans), as a Cairo font face.
#include <cairo.h>

#include <string>

#include "bench/draw/cairo_handles.h"

namespace bench {

struct TextFace {
  FontFaceHandle face;
  std::string family;  // the family fontconfig chose
  std::string file;    // the font file it chose
};

// Throws BenchError when fontconfig finds no face at all.
TextFace match_text_face(const std::string& requested_family, int weight);

}  // namespace bench
