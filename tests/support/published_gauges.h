#pragma once
// Each gauge as its published tables give it, written once for the suites that check the built
// modules against them: the raw-record suite (the win32 module's bytes at the host's offsets) and
// the tree suite (the tree as the bench walks it, on both targets). Routines and callbacks are
// named by labels: two slots with one label hold one routine, two labels two routines.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace published {

struct Point {
  int32_t x, y;
};

struct Variable {
  int32_t token;
  const char* callback;  // a label, or nullptr for a null slot
};

struct DialPoint {
  int32_t x, y;
  double value;
};

// Each kind's values, with the kind's number and its record's size in the host's layout.
struct StaticValues {
  static constexpr int32_t kind = 0;
  static constexpr size_t size = 80;
};
struct NeedleValues {
  static constexpr int32_t kind = 1;
  static constexpr size_t size = 224;
  Variable variable;
  Point needle_point;
  const char* dial_table;  // a label: needles with two labels have two tables
  std::vector<DialPoint> dial_points;
  int32_t needle_setting;
};
struct StringValues {
  static constexpr int32_t kind = 2;
  static constexpr size_t size = 312;
  Variable variables[3];
  const char* string_callback;
  int32_t box_width, box_height;
  uint32_t text_colour;
  const char* font_face;
  int32_t font_weight;
  uint32_t string_setting, text_flags, text_length;
};
struct IconValues {
  static constexpr int32_t kind = 4;
  static constexpr size_t size = 132;
  Variable variable;
  uint32_t icon_setting;
};
struct MovingValues {
  static constexpr int32_t kind = 5;
  static constexpr size_t size = 248;
  Variable x;
  double x_min, x_max;
  Variable y;
  double y_min, y_max;
};
struct SpriteValues {
  static constexpr int32_t kind = 6;
  static constexpr size_t size = 320;
  Variable x;
  double x_scale;
  Variable y;
  double y_scale;
  Variable angle;
  double angle_scale;
  uint32_t float_settings[2];  // the floats' bits
  int32_t int_settings[2];
};
using KindValues = std::variant<StaticValues, NeedleValues, StringValues, IconValues, MovingValues, SpriteValues>;

struct Element {
  const char* name;  // as the tables call it
  int parent;        // index of the parent in the module's list, -1 for the root
  int32_t bitmap_id;
  Point position, second_point;
  uint32_t image_flags;
  bool failures;  // names the gauge's one failure list; otherwise null
  KindValues values;

  int32_t kind() const {
    return std::visit([](const auto& v) { return v.kind; }, values);
  }
  size_t size() const {
    return std::visit([](const auto& v) { return v.size; }, values);
  }
};

struct FailureRule {
  uint32_t key, action;
};

struct Gauge {
  const char* module;
  const char* gauge_name;
  uint32_t nominal_size;
  uint32_t resource_language;  // of every resource of the module
  const char* module_init;     // labels
  const char* module_deinit;
  std::vector<FailureRule> failure_rules;  // before the zero rule
  uint32_t mouse_host_id;                  // of the mouse list's first record; 0: no mouse list
  std::vector<std::string> named_cells;
  std::vector<Element> elements;  // parent before children, in child-list order
};

// The tables as the published ones read, one element a line (kept so by clang-format).
// clang-format off
inline const std::vector<DialPoint> fuel_flow_points = {
    {41, 178, 0}, {119, 47, 2500}, {246, 93, 5000}, {241, 221, 10000}};

inline const std::vector<DialPoint> itt_points = {
    {60, 213, 0},     {44, 196, 910},   {26, 164, 1820},   {21, 128, 2730},   {23, 100, 3640},
    {33, 77, 4550},   {49, 54, 6522},   {68, 38, 8494},    {96, 24, 10466},   {127, 20, 12438},
    {158, 25, 14410}, {187, 38, 15390}, {192, 48, 16384}};

inline const Variable no_variable{0, nullptr};

inline const std::vector<Gauge> gauges = {
    {"Dravel",
     "SDK.FUEL",
     57,
     1033,
     "module_init",
     "module_deinit",
     {{1, 2}, {10, 1}},
     0xA604,
     {},
     {
         {"background", -1, 0x1000, {9, 0}, {0, 0}, 1, true, StaticValues{}},
         {"needle", 0, 0x2000, {150, 150}, {6, 12}, 3, true,
          NeedleValues{{138, "fuel_needle_clamp"}, {111, 12}, "fuel-flow dial table", fuel_flow_points, 6}},
     }},
    {"Kestrune",
     "v62_Kestrune",
     89,
     1031,
     "the empty module routine",
     "the empty module routine",
     {{8, 0}},
     0xA505,
     {},
     {
         {"background", -1, 0x1000, {0, 0}, {0, 0}, 1, true, StaticValues{}},
         {"pitch ladder", 0, 0x2000, {71, 120}, {203, 250}, 1, true,
          SpriteValues{no_variable, 0.0, {78, "pitch_clamp"}, 2.0, {80, nullptr}, -1.0, {0x3F400000, 0x3F0CCCCD}, {76, 76}}},
         {"left readout", 0, -1, {50, 230}, {0, 0}, 1, true,
          StringValues{{{61, "readout_value"}, no_variable, no_variable}, "left_readout_text", 60, 35, 0x0040FF40, "Arial",
                       400, 1, 0x25, 5}},
         {"right readout", 0, -1, {280, 230}, {0, 0}, 1, true,
          StringValues{{{73, "readout_value"}, no_variable, no_variable}, "right_readout_text", 80, 40, 0x0040FF40, "Arial",
                       400, 1, 0x25, 6}},
         {"heading tape", 0, 0x4000, {100, 90}, {0, 0}, 2, true,
          MovingValues{{83, "heading_tape_value"}, 0.0, 360.0, no_variable, 0.0, 0.0}},
     }},
    {"Ombrisk",
     "KMV PT67R ITT 1",
     57,
     1033,
     "module_init",
     "module_deinit",
     {{1, 1}},
     0,
     {"itt2_on"},
     {
         {"background", -1, 0x1000, {0, 0}, {0, 0}, 1, true, StaticValues{}},
         {"icon B", 0, 0x3000, {0, 0}, {0, 0}, 5, false, IconValues{no_variable, 1}},
         {"icon A", 1, 0x3000, {0, 0}, {0, 0}, 1, false, IconValues{no_variable, 1}},
         {"needle B", 2, 0x2000, {127, 127}, {0, 5}, 7, true,
          NeedleValues{{144, "itt_needle_clamp"}, {191, 16}, "dial table B", itt_points, 6}},
         {"needle A", 3, 0x2000, {127, 127}, {0, 5}, 3, true,
          NeedleValues{{144, "itt_needle_clamp"}, {191, 16}, "dial table A", itt_points, 6}},
     }},
};

// clang-format on

inline const Gauge& gauge(const std::string& module) {
  for (const Gauge& g : gauges)
    if (module == g.module) return g;
  throw std::invalid_argument("no published gauge " + module);
}

// The variables of an element's values in record order (the order the host samples them).
inline std::vector<Variable> variables(const KindValues& values) {
  struct {
    std::vector<Variable> operator()(const StaticValues&) const { return {}; }
    std::vector<Variable> operator()(const NeedleValues& v) const { return {v.variable}; }
    std::vector<Variable> operator()(const StringValues& v) const {
      return {v.variables[0], v.variables[1], v.variables[2]};
    }
    std::vector<Variable> operator()(const IconValues& v) const { return {v.variable}; }
    std::vector<Variable> operator()(const MovingValues& v) const { return {v.x, v.y}; }
    std::vector<Variable> operator()(const SpriteValues& v) const { return {v.x, v.y, v.angle}; }
  } of;
  return std::visit(of, values);
}

}  // namespace published
