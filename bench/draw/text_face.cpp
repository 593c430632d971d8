#include "bench/draw/text_face.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>

#include <mutex>

#include "bench/sys/bench_error.h"

namespace bench {

namespace {

// Record weights are on the 100 to 900 scale (400 regular, 700 bold).
int fontconfig_weight(int weight) {
  if (weight <= 0) return FC_WEIGHT_REGULAR;
  return static_cast<int>(FcWeightFromOpenTypeDouble(weight));
}

std::string pattern_string(FcPattern* pattern, const char* object) {
  FcChar8* value = nullptr;
  if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch || !value) return {};
  return reinterpret_cast<const char*>(value);
}

}  // namespace

TextFace match_text_face(const std::string& requested_family, int weight) {
  // Fontconfig's matching is not safe from several threads at once, and a panel makes the
  // drawers of its gauges side by side.
  static std::mutex fontconfig;
  const std::lock_guard<std::mutex> lock(fontconfig);
  if (!FcInit()) throw BenchError("fontconfig cannot be initialised");
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(requested_family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, fontconfig_weight(weight));
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) throw BenchError("fontconfig finds no face for \"" + requested_family + "\"");
  TextFace face;
  face.family = pattern_string(match, FC_FAMILY);
  face.file = pattern_string(match, FC_FILE);
  face.face.reset(cairo_ft_font_face_create_for_pattern(match));
  FcPatternDestroy(match);  // the font face holds its own reference
  if (cairo_font_face_status(face.face.get()) != CAIRO_STATUS_SUCCESS)
    throw BenchError("cannot load the face \"" + face.family + "\" for \"" + requested_family + "\"");
  return face;
}

}  // namespace bench
