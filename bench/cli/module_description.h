#pragma once
// What info tells of a module, as one typed description made from the file and its decoded
// gauge without running any of it; info prints its text and its JSON document from this, so the
// two say the same things in the same order (routines and fields in record order).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "panel/mouse_rect.h"

#include "bench/draw/drawing_hints.h"
#include "bench/file/decoded_gauge.h"
#include "bench/file/module_file.h"

namespace bench::cli {

// A routine or callback: its offset in the module, or nothing for a null slot.
using CodeOffset = std::optional<uint32_t>;

struct NamedOffset {
  std::string name;
  CodeOffset offset;
};

struct BitmapDescription {
  int32_t id = 0;
  int width = 0, height = 0, bits_per_pixel = 0;
  std::optional<std::string> error;  // why it cannot be decoded, or "no such bitmap resource"
};

struct VariableDescription {
  std::string meaning;  // "variable", "x shift", "turn" ...
  int32_t token = 0;
  CodeOffset callback;
  std::optional<std::string> quantity, unit;  // for a token the bench knows
};

struct DialPointDescription {
  double value;
  int32_t x, y;
};

// What each kind shows beyond the head and the variables.
struct NeedleDetails {
  std::vector<DialPointDescription> dial_table;
  ElementPoint needle_point;
};
struct StringDetails {
  int32_t box_width, box_height;
  uint32_t text_colour;
  std::string font_face, drawn_in;
  int32_t font_weight;
  uint32_t text_flags, text_length;
  CodeOffset string_callback;
};
struct MovingDetails {
  double x_min, x_max, y_min, y_max;
};
struct SpriteDetails {
  double factors[3];  // x shift, y shift, turn
};
using ElementDetails = std::variant<std::monostate, NeedleDetails, StringDetails, MovingDetails, SpriteDetails>;

struct ElementDescription {
  size_t index = 0;
  std::optional<size_t> parent;
  int depth = 0;
  std::string kind, path;
  std::optional<BitmapDescription> bitmap;
  ElementPoint position, second_point;
  uint32_t image_flags = 0;
  std::vector<std::string> flag_meanings;               // "black transparent", "lit", "hidden"
  std::vector<std::pair<uint32_t, uint32_t>> failures;  // key, action
  std::vector<VariableDescription> variables;
  ElementDetails details;
  // The bitmap in whose pixels each of its points is measured, by field ("position",
  // "second_point", "needle_point", "dial_table"); no_bitmap for the gauge's canvas.
  std::map<std::string, int32_t> measured_in;
};

struct ResourceDescription {
  const FileResource* resource;
  std::optional<BitmapDescription> bitmap;  // for a bitmap resource
  bool element_bitmap = false;              // the bitmap is the one an element naming its identifier gets
};

struct ModuleDescription {
  const ModuleFile* file = nullptr;
  std::vector<FileExport> exports;    // names shown on one line
  std::vector<FileImport> imports;    // the same
  std::vector<FileSection> sections;  // the same
  uint32_t linkage_version = 0;
  std::vector<NamedOffset> module_routines;  // module_init, module_deinit
  std::vector<uint32_t> import_ids;          // ImportTable's ids, the end entry's 0 included
  std::string gauge_name;
  uint32_t header_version = 0, nominal_size = 0;
  std::vector<NamedOffset> gauge_routines;  // in the header's order
  std::vector<ElementDescription> elements;
  std::vector<std::string> named_cells;
  std::vector<MouseRect> mouse_list;
  DrawingHints hints;
  std::vector<ResourceDescription> resources;
};

// The description of a module file and the gauge decoded from it; `file` must outlive it.
ModuleDescription describe_module(const ModuleFile& file, const DecodedGauge& gauge);

}  // namespace bench::cli
