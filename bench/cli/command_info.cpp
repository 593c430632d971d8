// gauge-bench info: what a module holds, read from its file alone: the records are decoded
// through the module's image (no code of it runs), the bitmaps from its resources. The text and
// the --json document are printed from one description.
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>

#include "panel/icon_element.h"
#include "panel/moving_element.h"
#include "panel/needle_element.h"
#include "panel/sprite_element.h"
#include "panel/string_element.h"
#include "bench/file/byte_reader.h"
#include "bench/sys/printable_text.h"
#include "bench/view/token_table.h"
#include "bench/file/decoded_gauge.h"
#include "bench/file/dib_image.h"
#include "bench/file/install_references.h"
#include "bench/file/module_file.h"
#include "bench/draw/drawing_hints.h"
#include "bench/draw/text_face.h"
#include "bench/cli/command_line.h"
#include "bench/cli/commands.h"

namespace bench::cli {

namespace {

using nlohmann::json;

std::string hex_upper(uint64_t v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "0x%llX", static_cast<unsigned long long>(v));
  return buffer;
}

std::string number(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

// A double for the document: a number where JSON has one, else its name.
json real(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  return v;
}

json point(ElementPoint p) { return json::array({p.x, p.y}); }

// A name taken from the module, shown on one line.
std::string shown(const std::string& text) { return printable_text(text); }

const char* format_name(ModuleFile::Format format) { return format == ModuleFile::Format::pe32 ? "PE32" : "ELF64"; }

const char* resource_type_name(uint32_t type) {
  switch (type) {
    case resource_type_bitmap: return "bitmap";
    case resource_type_version: return "version";
    default: return "type";
  }
}

// The kind's name without spaces, for paths: "moving image" is "moving_image".
std::string path_kind(int32_t kind) {
  std::string name = element_kind_name(kind);
  for (char& c : name)
    if (c == ' ') c = '_';
  return name;
}

// Each element's path from the root, unique: siblings of one kind are told apart by their
// place among them ("static/string[0]", "static/string[1]").
std::vector<std::string> unique_paths(const std::vector<ElementNode>& nodes) {
  std::map<const ElementHeader*, std::string> path_of;
  std::vector<std::string> paths;
  for (const ElementNode& node : nodes) {
    std::string path;
    if (node.parent) {
      const ElementHeader* parent = node.parent;
      int same_kind = 0, place = 0;
      for (int i = 0; parent->children && parent->children[i]; ++i) {
        if (parent->children[i]->kind != node.element->kind) continue;
        if (parent->children[i] == node.element) place = same_kind;
        ++same_kind;
      }
      path = path_of[parent] + "/" + path_kind(node.element->kind);
      if (same_kind > 1) path += "[" + std::to_string(place) + "]";
    } else {
      path = path_kind(node.element->kind);
    }
    path_of[node.element] = path;
    paths.push_back(path);
  }
  return paths;
}

class Describer {
 public:
  Describer(const ModuleFile& file, const DecodedGauge& gauge) : file_(file), gauge_(gauge) {}

  json document() {
    json doc;
    doc["module"] = {{"path", file_.path},
                     {"format", format_name(file_.format)},
                     {"machine", file_.machine},
                     {"file_size", file_.bytes ? file_.bytes->size() : 0},
                     {"image_size", file_.image_size}};
    if (file_.format == ModuleFile::Format::pe32) {
      doc["module"]["section_alignment"] = file_.section_alignment;
      doc["module"]["file_alignment"] = file_.file_alignment;
      doc["module"]["header_size"] = file_.header_size;
    }
    doc["exports"] = json::array();
    for (const FileExport& e : file_.exports)
      doc["exports"].push_back({{"name", shown(e.name)}, {"ordinal", e.ordinal}, {"offset", e.rva}});
    doc["imports"] = json::array();
    for (const FileImport& i : file_.imports)
      doc["imports"].push_back({{"library", shown(i.library)}, {"function", shown(i.function)}});
    doc["sections"] = json::array();
    for (const FileSection& s : file_.sections)
      doc["sections"].push_back({{"name", shown(s.name)},
                                 {"offset", s.rva},
                                 {"virtual_size", s.virtual_size},
                                 {"file_offset", s.file_offset},
                                 {"file_size", s.file_size},
                                 {"characteristics", s.characteristics}});
    const ModuleLinkage& linkage = *gauge_.linkage();
    doc["linkage"] = {{"version", linkage.version},
                      {"module_init", code(reinterpret_cast<const void*>(linkage.module_init))},
                      {"module_deinit", code(reinterpret_cast<const void*>(linkage.module_deinit))}};
    doc["import_table"] = json::array();
    for (const ImportEntry* e = gauge_.import_table();; ++e) {
      doc["import_table"].push_back({{"id", e->id}});
      if (e->id == 0) break;
    }
    const GaugeHeader& h = *gauge_.header();
    doc["gauge"] = {{"name", shown(gauge_.gauge_name())},
                    {"version", h.version},
                    {"nominal_size", h.nominal_size},
                    {"routines",
                     {{"gauge_query", code(reinterpret_cast<const void*>(h.gauge_query))},
                      {"gauge_install", code(reinterpret_cast<const void*>(h.gauge_install))},
                      {"gauge_initialize", code(reinterpret_cast<const void*>(h.gauge_initialize))},
                      {"gauge_update", code(reinterpret_cast<const void*>(h.gauge_update))},
                      {"gauge_generate", code(reinterpret_cast<const void*>(h.gauge_generate))},
                      {"gauge_draw", code(reinterpret_cast<const void*>(h.gauge_draw))},
                      {"gauge_kill", code(reinterpret_cast<const void*>(h.gauge_kill))}}}};
    doc["elements"] = json::array();
    const auto paths = unique_paths(gauge_.elements());
    std::map<const ElementHeader*, size_t> index_of;
    for (size_t i = 0; i < gauge_.elements().size(); ++i) {
      const ElementNode& node = gauge_.elements()[i];
      index_of[node.element] = i;
      json e = element(node);
      e["index"] = i;
      e["path"] = paths[i];
      e["parent"] = node.parent ? json(index_of[node.parent]) : json(nullptr);
      doc["elements"].push_back(std::move(e));
    }
    const InstallReferences references = find_install_references(gauge_);
    doc["named_cells"] = json::array();
    for (const std::string& name : references.named_cells) doc["named_cells"].push_back(shown(name));
    doc["mouse_list"] = json::array();
    for (const MouseRect& r : references.mouse_list)
      doc["mouse_list"].push_back({{"kind", r.kind},
                                   {"box", {r.box[0], r.box[1], r.box[2], r.box[3]}},
                                   {"option", r.option},
                                   {"host_id", r.host_id}});
    doc["drawing_hints"] = hints(drawing_hints_for(gauge_.gauge_name()));
    doc["resources"] = json::array();
    for (const FileResource& r : file_.resources) doc["resources"].push_back(resource(r));
    return doc;
  }

 private:
  const ModuleFile& file_;
  const DecodedGauge& gauge_;
  std::map<int32_t, json> bitmaps_;  // each bitmap decoded once

  // A routine or callback: its offset in the module, or null.
  json code(const void* marker) const {
    const auto offset = gauge_.code_offset(marker);
    return offset ? json(*offset) : json(nullptr);
  }

  json variable(const char* role, const TokenVar& v, const void* callback) const {
    json out = {{"role", role}, {"token", v.token}, {"callback", code(callback)}};
    if (const TokenInfo* t = token_info(v.token)) {
      out["quantity"] = std::string(t->quantity);
      out["unit"] = std::string(t->unit);
    }
    return out;
  }

  // A bitmap's size, decoded once for all the elements and the resource list that name it.
  const json& bitmap(int32_t id) {
    const auto known = bitmaps_.find(id);
    if (known != bitmaps_.end()) return known->second;
    json b = {{"id", id}};
    if (const FileResource* r = find_resource(file_, resource_type_bitmap, static_cast<uint32_t>(id))) {
      try {
        const DibImage image = decode_dib(r->data);
        b["width"] = image.width();
        b["height"] = image.height();
        b["bits_per_pixel"] = image.header.bits_per_pixel;
      } catch (const BenchError& e) {
        b["error"] = e.what();
      }
    } else {
      b["error"] = "no such bitmap resource";
    }
    return bitmaps_[id] = b;
  }

  json element(const ElementNode& node) {
    const ElementHeader& e = *node.element;
    json out = {{"kind", element_kind_name(e.kind)},
                {"depth", node.depth},
                {"bitmap", e.bitmap_id < 0 ? json(nullptr) : bitmap(e.bitmap_id)},
                {"position", point(e.position)},
                {"second_point", point(e.second_point)},
                {"image_flags", e.image_flags},
                {"failures", json::array()}};
    json meaning = json::array();
    if (e.image_flags & image_bit0) meaning.push_back("black transparent");
    if (e.image_flags & image_bit2) meaning.push_back("lit");
    if (e.image_flags & image_hidden) meaning.push_back("hidden");
    out["flags"] = meaning;
    for (const FailureRule* r = e.failures; r && r->key != 0; ++r)
      out["failures"].push_back({{"key", r->key}, {"action", r->action}});
    json variables = json::array();
    switch (e.kind) {
      case element_needle: {
        const auto& n = reinterpret_cast<const NeedleElement&>(e);
        variables.push_back(variable("variable", n.variable, reinterpret_cast<const void*>(n.callback)));
        out["dial_table"] = json::array();
        for (uint32_t i = 0; i < n.dial_count; ++i)
          out["dial_table"].push_back({{"value", real(n.dial_table[i].value)}, {"x", n.dial_table[i].x}, {"y", n.dial_table[i].y}});
        out["needle_point"] = point(n.needle_point);
        break;
      }
      case element_icon: {
        const auto& i = reinterpret_cast<const IconElement&>(e);
        variables.push_back(variable("variable", i.variable, reinterpret_cast<const void*>(i.callback)));
        break;
      }
      case element_string: {
        const auto& s = reinterpret_cast<const StringElement&>(e);
        const std::string face(s.font_face, strnlen(s.font_face, sizeof s.font_face));
        std::string matched;
        try {
          matched = match_text_face(face, s.font_weight).family;
        } catch (const BenchError&) {
          matched = "no face found";
        }
        for (int k = 0; k < 3; ++k) {
          const std::string role = "variable " + std::to_string(k + 1);
          variables.push_back(variable(role.c_str(), s.variables[k], reinterpret_cast<const void*>(s.callbacks[k])));
        }
        out["box_size"] = json::array({s.box_size[0], s.box_size[1]});
        out["text_colour"] = s.text_colour;
        out["font_face"] = shown(face);
        out["drawn_in"] = matched;
        out["font_weight"] = s.font_weight;
        out["text_flags"] = s.text_flags;
        out["text_length"] = s.text_length;
        out["string_callback"] = code(reinterpret_cast<const void*>(s.string_callback));
        break;
      }
      case element_moving: {
        const auto& m = reinterpret_cast<const MovingElement&>(e);
        variables.push_back(variable("x", m.x_variable, reinterpret_cast<const void*>(m.x_callback)));
        variables.push_back(variable("y", m.y_variable, reinterpret_cast<const void*>(m.y_callback)));
        out["x_range"] = json::array({real(m.x_min), real(m.x_max)});
        out["y_range"] = json::array({real(m.y_min), real(m.y_max)});
        break;
      }
      case element_sprite: {
        const auto& s = reinterpret_cast<const SpriteElement&>(e);
        variables.push_back(variable("x shift", s.x_variable, reinterpret_cast<const void*>(s.x_callback)));
        variables.push_back(variable("y shift", s.y_variable, reinterpret_cast<const void*>(s.y_callback)));
        variables.push_back(variable("turn", s.angle_variable, reinterpret_cast<const void*>(s.angle_callback)));
        out["factors"] = json::array({real(s.x_scale), real(s.y_scale), real(s.angle_scale)});
        break;
      }
      default: break;
    }
    out["variables"] = variables;
    return out;
  }

  static json hints(const DrawingHints& h) {
    json out = json::object();
    if (h.window_width) out["window"] = json::array({*h.window_width, h.window_height.value_or(0)});
    if (h.x_span) out["strip_columns"] = json::array({real(h.x_span->at_min), real(h.x_span->at_max)});
    if (h.sprite_clip)
      out["sprite_clip"] = {{"x", h.sprite_clip->x}, {"y", h.sprite_clip->y}, {"width", h.sprite_clip->width},
                            {"height", h.sprite_clip->height}};
    return out;
  }

  json resource(const FileResource& r) {
    json out = {{"type", r.type}, {"id", r.id}, {"language", r.language}, {"size", r.data.size()}};
    if (!r.type_name.empty()) out["type_name"] = shown(r.type_name);
    if (!r.name.empty()) out["name"] = shown(r.name);
    if (r.type == resource_type_bitmap && r.name.empty() && r.type_name.empty() && r.id <= INT32_MAX &&
        find_resource(file_, r.type, r.id) == &r) {
      out["bitmap"] = bitmap(static_cast<int32_t>(r.id));
    } else if (r.type == resource_type_bitmap) {
      json b;
      try {
        const DibImage image = decode_dib(r.data);
        b = {{"width", image.width()}, {"height", image.height()}, {"bits_per_pixel", image.header.bits_per_pixel}};
      } catch (const BenchError& e) {
        b = {{"error", e.what()}};
      }
      out["bitmap"] = b;
    }
    return out;
  }
};

// The text form, printed from the document.
std::string module_offset(const json& offset) {
  return offset.is_null() ? "none" : "module+" + hex_upper(offset.get<uint64_t>());
}

std::string text_real(const json& v) { return v.is_number() ? number(v.get<double>()) : v.get<std::string>(); }

std::string text_point(const json& p) {
  return "(" + std::to_string(p[0].get<int>()) + ", " + std::to_string(p[1].get<int>()) + ")";
}

std::string text_variable(const json& v) {
  std::string text = v["role"].get<std::string>() + ": token " + std::to_string(v["token"].get<int>());
  if (v["token"].get<int>() != 0 || !v["callback"].is_null()) text += ", callback " + module_offset(v["callback"]);
  return text;
}

std::string text_bitmap(const json& b) {
  if (b.is_null()) return "none";
  std::string text = hex_upper(static_cast<uint32_t>(b["id"].get<int32_t>()));
  if (b.contains("width"))
    text += " (" + std::to_string(b["width"].get<int>()) + "x" + std::to_string(b["height"].get<int>()) + ")";
  else if (b["error"] != "no such bitmap resource")
    text += " (cannot be decoded)";
  return text;
}

void print_text(std::ostream& out, const json& doc) {
  out << "module: " << doc["module"]["path"].get<std::string>() << " (" << doc["module"]["format"].get<std::string>()
      << ", machine " << hex_upper(doc["module"]["machine"].get<uint32_t>()) << ")\n";
  out << "exports:";
  for (const json& e : doc["exports"]) out << " " << e["name"].get<std::string>() << " (module+" << hex_upper(e["offset"].get<uint32_t>()) << ")";
  out << "\n";
  if (!doc["imports"].empty()) {
    out << "imports:";
    for (const json& i : doc["imports"]) out << " " << i["library"].get<std::string>() << "!" << i["function"].get<std::string>();
    out << "\n";
  }
  const json& linkage = doc["linkage"];
  out << "linkage: version " << linkage["version"].get<uint32_t>() << ", module_init " << module_offset(linkage["module_init"])
      << ", module_deinit " << module_offset(linkage["module_deinit"]) << "\n";
  const json& gauge = doc["gauge"];
  out << "gauge: " << gauge["name"].get<std::string>() << " (header version " << gauge["version"].get<uint32_t>()
      << ", nominal size " << gauge["nominal_size"].get<uint32_t>() << ")\n";
  out << "routines:";
  for (const auto& [name, offset] : gauge["routines"].items()) out << " " << name << " " << module_offset(offset);
  out << "\n";
  out << "elements, parent before children (#number in that order):\n";
  for (const json& e : doc["elements"]) {
    const std::string indent(2 + 2 * e["depth"].get<size_t>(), ' ');
    const std::string more = indent + "    ";
    const std::string kind = e["kind"].get<std::string>();
    std::string flags = hex_upper(e["image_flags"].get<uint32_t>());
    if (!e["flags"].empty()) {
      std::string meaning;
      for (const json& f : e["flags"]) meaning += (meaning.empty() ? "" : ", ") + f.get<std::string>();
      flags += " (" + meaning + ")";
    }
    out << indent << "#" << e["index"].get<size_t>() << " " << kind << " \"" << e["path"].get<std::string>()
        << "\": bitmap " << text_bitmap(e["bitmap"]) << ", position " << text_point(e["position"]) << ", flags " << flags
        << "\n";
    if (!e["failures"].empty()) {
      out << more << "failure rules:";
      for (const json& r : e["failures"]) out << " " << r["key"].get<uint32_t>() << "->" << r["action"].get<uint32_t>();
      out << "\n";
    }
    const json& v = e["variables"];
    if (kind == "needle") {
      out << more << "pivot pixel of the bitmap " << text_point(e["second_point"]) << "; " << text_variable(v[0]) << "\n";
      out << more << "dial table, " << e["dial_table"].size() << " points:";
      for (const json& p : e["dial_table"])
        out << " " << text_real(p["value"]) << "@(" << p["x"].get<int>() << "," << p["y"].get<int>() << ")";
      out << "\n";
    } else if (kind == "icon") {
      out << more << text_variable(v[0]) << "\n";
    } else if (kind == "string") {
      char colour[16];
      std::snprintf(colour, sizeof colour, "0x%08X", e["text_colour"].get<uint32_t>());
      out << more << "box " << e["box_size"][0].get<int>() << "x" << e["box_size"][1].get<int>() << ", colour " << colour
          << ", face \"" << e["font_face"].get<std::string>() << "\" (drawn in " << e["drawn_in"].get<std::string>()
          << "), weight " << e["font_weight"].get<int>() << ", text flags " << hex_upper(e["text_flags"].get<uint32_t>())
          << ", text_length " << e["text_length"].get<uint32_t>() << "\n";
      for (const json& variable : v) out << more << text_variable(variable) << "\n";
      out << more << "string callback " << module_offset(e["string_callback"]) << "\n";
    } else if (kind == "moving image") {
      out << more << text_variable(v[0]) << ", range " << text_real(e["x_range"][0]) << " to " << text_real(e["x_range"][1]) << "\n";
      out << more << text_variable(v[1]) << ", range " << text_real(e["y_range"][0]) << " to " << text_real(e["y_range"][1]) << "\n";
    } else if (kind == "sprite") {
      out << more << "turned about " << text_point(e["second_point"]) << "\n";
      out << more << text_variable(v[0]) << ", factor " << text_real(e["factors"][0]) << "\n";
      out << more << text_variable(v[1]) << ", factor " << text_real(e["factors"][1]) << "\n";
      out << more << text_variable(v[2]) << ", factor " << text_real(e["factors"][2]) << " degrees\n";
    }
  }
  out << "named cells:";
  if (doc["named_cells"].empty()) out << " none";
  for (const json& c : doc["named_cells"]) out << " \"" << c.get<std::string>() << "\"";
  out << "\n";
  out << "mouse list:";
  if (doc["mouse_list"].empty()) out << " none";
  for (const json& r : doc["mouse_list"])
    out << " [kind " << r["kind"].get<uint32_t>() << ", host id " << hex_upper(r["host_id"].get<uint32_t>()) << "]";
  out << "\n";
  const json& hints = doc["drawing_hints"];
  if (!hints.empty()) {
    out << "drawing hints:";
    std::string separator = " ";
    if (hints.contains("window")) {
      out << separator << "moving-image window " << hints["window"][0].get<int>() << "x" << hints["window"][1].get<int>();
      separator = ", ";
    }
    if (hints.contains("strip_columns")) {
      out << separator << "strip columns " << text_real(hints["strip_columns"][0]) << " to " << text_real(hints["strip_columns"][1]);
      separator = ", ";
    }
    if (hints.contains("sprite_clip")) {
      const json& c = hints["sprite_clip"];
      out << separator << "sprite clip columns " << c["x"].get<int>() << "-" << c["x"].get<int>() + c["width"].get<int>() - 1
          << " rows " << c["y"].get<int>() << "-" << c["y"].get<int>() + c["height"].get<int>() - 1;
    }
    out << "\n";
  }
  out << "resources:\n";
  for (const json& r : doc["resources"]) {
    const uint32_t type = r["type"].get<uint32_t>();
    out << "  " << resource_type_name(type);
    if (type != resource_type_bitmap && type != resource_type_version) out << " " << type;
    out << " " << (r.contains("name") ? "\"" + r["name"].get<std::string>() + "\"" : hex_upper(r["id"].get<uint32_t>()))
        << ", language " << r["language"].get<uint32_t>() << ", " << r["size"].get<size_t>() << " bytes";
    if (r.contains("bitmap")) {
      const json& b = r["bitmap"];
      if (b.contains("width"))
        out << ", " << b["width"].get<int>() << "x" << b["height"].get<int>() << " " << b["bits_per_pixel"].get<int>() << "-bit";
      else
        out << ", cannot be decoded: " << b["error"].get<std::string>();
    }
    out << "\n";
  }
}

int run_info(const std::string& module, bool as_json) {
  const ModuleFile file = read_module_file(module);
  const DecodedGauge gauge = decode_gauge(file);
  const json doc = Describer(file, gauge).document();
  if (as_json) {
    std::cout << doc.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
  } else {
    std::ostringstream out;
    print_text(out, doc);
    std::cout << out.str();
  }
  return 0;
}

}  // namespace

CommandAction add_info_command(CLI::App& bench) {
  Command* command = add_command(bench, "info", "the gauge's name, element tree and resources, read from the file alone");
  command->footer(
      "Prints what the module file holds, read from the file alone, without running any of the\n"
      "module's code: its format, exports and imports, the Linkage record and the gauge header with\n"
      "the offsets of their routines, the element tree (kind, position, bitmap, image flags, failure\n"
      "rules, the variables' tokens and callbacks, dial tables, text boxes and faces), the named cells\n"
      "and mouse list its install routine hands over, and the resources in its file.\n");
  auto module = std::make_shared<std::string>();
  auto as_json = std::make_shared<bool>(false);
  add_module_argument(*command, *module, "the gauge module to read");
  command->add_flag("--json", *as_json, "the same as one JSON document");
  return [module, as_json] { return run_info(*module, *as_json); };
}

}  // namespace bench::cli
