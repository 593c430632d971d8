// gauge-bench info: what a module holds, read from its file and its installed element tree.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>

#include "panel/icon_element.h"
#include "panel/moving_element.h"
#include "panel/needle_element.h"
#include "panel/sprite_element.h"
#include "panel/string_element.h"
#include "bench/core/dib_image.h"
#include "bench/core/gauge_session.h"
#include "bench/draw/drawing_hints.h"
#include "bench/draw/text_face.h"
#include "command_line.h"
#include "commands.h"

namespace bench::cli {

namespace {

std::string hex(uint64_t v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "0x%llX", static_cast<unsigned long long>(v));
  return buffer;
}

std::string number(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

std::string point(ElementPoint p) { return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")"; }

std::string flags_text(uint32_t flags) {
  std::string text = hex(flags);
  std::string meaning;
  const auto add = [&](const char* what) { meaning += (meaning.empty() ? "" : ", ") + std::string(what); };
  if (flags & image_bit0) add("black transparent");
  if (flags & image_bit2) add("lit");
  if (flags & image_hidden) add("hidden");
  return meaning.empty() ? text : text + " (" + meaning + ")";
}

class Describer {
 public:
  explicit Describer(GaugeSession& session) : session_(session) {}

  std::string code(const void* address) const {
    if (!address) return "none";
    const auto a = reinterpret_cast<uintptr_t>(address);
    const uintptr_t base = session_.module().base_address();
    if (session_.module().contains(address, 1)) return "module+" + hex(a - base);
    return hex(a) + " (outside the module)";
  }

  std::string variable(const char* role, const TokenVar& v, const void* callback) const {
    std::string text = std::string(role) + ": token " + std::to_string(v.token);
    if (v.token != 0 || callback) text += ", callback " + code(callback);
    return text;
  }

  std::string bitmap(int32_t id) const {
    if (id < 0) return "none";
    std::string text = hex(static_cast<uint32_t>(id));
    if (const FileResource* r = find_resource(session_.file(), resource_type_bitmap, static_cast<uint32_t>(id))) {
      try {
        const DibImage image = decode_dib(r->data);
        text += " (" + std::to_string(image.width()) + "x" + std::to_string(image.height()) + ")";
      } catch (const BenchError&) {
        text += " (cannot be decoded)";
      }
    }
    return text;
  }

  void element(std::ostream& out, const ElementNode& node, size_t index) const {
    const ElementHeader& e = *node.element;
    const std::string indent(2 + 2 * node.depth, ' ');
    const std::string more = indent + "    ";
    out << indent << "#" << index << " " << element_kind_name(e.kind) << " \"" << node.path << "\": bitmap " << bitmap(e.bitmap_id)
        << ", position " << point(e.position) << ", flags " << flags_text(e.image_flags) << "\n";
    switch (e.kind) {
      case element_needle: {
        const auto& n = reinterpret_cast<const NeedleElement&>(e);
        out << more << "pivot pixel of the bitmap " << point(e.second_point) << "; "
            << variable("variable", n.variable, reinterpret_cast<const void*>(n.callback)) << "\n";
        out << more << "dial table, " << n.dial_count << " points:";
        for (uint32_t i = 0; i < n.dial_count; ++i)
          out << " " << number(n.dial_table[i].value) << "@(" << n.dial_table[i].x << "," << n.dial_table[i].y << ")";
        out << "\n";
        break;
      }
      case element_icon: {
        const auto& i = reinterpret_cast<const IconElement&>(e);
        out << more << variable("variable", i.variable, reinterpret_cast<const void*>(i.callback)) << "\n";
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
        char colour[16];
        std::snprintf(colour, sizeof colour, "0x%08X", s.text_colour);
        out << more << "box " << s.box_size[0] << "x" << s.box_size[1] << ", colour " << colour << ", face \"" << face
            << "\" (drawn in " << matched << "), weight " << s.font_weight << ", text flags " << hex(s.text_flags)
            << ", text_length " << s.text_length << "\n";
        for (int k = 0; k < 3; ++k) {
          const std::string role = "variable " + std::to_string(k + 1);
          out << more << variable(role.c_str(), s.variables[k], reinterpret_cast<const void*>(s.callbacks[k])) << "\n";
        }
        out << more << "string callback " << code(reinterpret_cast<const void*>(s.string_callback)) << "\n";
        break;
      }
      case element_moving: {
        const auto& m = reinterpret_cast<const MovingElement&>(e);
        out << more << variable("x", m.x_variable, reinterpret_cast<const void*>(m.x_callback)) << ", range "
            << number(m.x_min) << " to " << number(m.x_max) << "\n";
        out << more << variable("y", m.y_variable, reinterpret_cast<const void*>(m.y_callback)) << ", range "
            << number(m.y_min) << " to " << number(m.y_max) << "\n";
        break;
      }
      case element_sprite: {
        const auto& s = reinterpret_cast<const SpriteElement&>(e);
        out << more << "turned about " << point(e.second_point) << "\n";
        out << more << variable("x shift", s.x_variable, reinterpret_cast<const void*>(s.x_callback)) << ", factor "
            << number(s.x_scale) << "\n";
        out << more << variable("y shift", s.y_variable, reinterpret_cast<const void*>(s.y_callback)) << ", factor "
            << number(s.y_scale) << "\n";
        out << more << variable("turn", s.angle_variable, reinterpret_cast<const void*>(s.angle_callback))
            << ", factor " << number(s.angle_scale) << " degrees\n";
        break;
      }
      default: break;
    }
  }

 private:
  GaugeSession& session_;
};

const char* resource_type_name(uint32_t type) {
  switch (type) {
    case resource_type_bitmap: return "bitmap";
    case resource_type_version: return "version";
    default: return "type";
  }
}

int run_info(const std::string& module) {
  GaugeSession session(module);
  const ModuleFile& file = session.file();
  const GaugeHeader* gauge = session.host().gauge();
  std::ostringstream out;
  out << "module: " << file.path << " ("
      << (file.format == ModuleFile::Format::pe32 ? "PE32" : "ELF64") << ", machine " << hex(file.machine) << ")\n";
  out << "gauge: " << session.gauge_name() << " (header version " << gauge->version << ", nominal size "
      << gauge->nominal_size << ")\n";
  out << "elements, parent before children (#number in that order):\n";
  const Describer describe(session);
  for (size_t i = 0; i < session.elements().size(); ++i) describe.element(out, session.elements()[i], i);
  const std::vector<std::string> cells = session.host().named_cells();
  out << "named cells:";
  if (cells.empty()) out << " none";
  for (const std::string& c : cells) out << " \"" << c << "\"";
  out << "\n";
  const DrawingHints hints = drawing_hints_for(session.gauge_name());
  if (hints.window_width || hints.sprite_clip) {
    out << "drawing hints:";
    if (hints.window_width)
      out << " moving-image window " << *hints.window_width << "x" << hints.window_height.value_or(0);
    if (hints.x_span) out << ", strip columns " << number(hints.x_span->at_min) << " to " << number(hints.x_span->at_max);
    if (hints.sprite_clip)
      out << ", sprite clip columns " << hints.sprite_clip->x << "-" << hints.sprite_clip->x + hints.sprite_clip->width - 1
          << " rows " << hints.sprite_clip->y << "-" << hints.sprite_clip->y + hints.sprite_clip->height - 1;
    out << "\n";
  }
  out << "resources:\n";
  for (const FileResource& r : file.resources) {
    out << "  " << resource_type_name(r.type);
    if (r.type != resource_type_bitmap && r.type != resource_type_version) out << " " << r.type;
    out << " " << (r.name.empty() ? hex(r.id) : "\"" + r.name + "\"") << ", language " << r.language << ", "
        << r.data.size() << " bytes";
    if (r.type == resource_type_bitmap) {
      try {
        const DibImage image = decode_dib(r.data);
        out << ", " << image.width() << "x" << image.height() << " " << image.header.bits_per_pixel << "-bit";
      } catch (const BenchError& e) {
        out << ", cannot be decoded: " << e.what();
      }
    }
    out << "\n";
  }
  std::cout << out.str();
  return 0;
}

}  // namespace

CommandAction add_info_command(CLI::App& bench) {
  CLI::App* command = bench.add_subcommand("info", "the gauge's name, element tree and resources");
  command->footer(
      "Prints the module's gauge name, its element tree (kind, position, bitmap, image flags, the\n"
      "variables' tokens and callbacks, dial tables, text boxes and faces), its named cells and the\n"
      "resources in its file.\n");
  auto module = std::make_shared<std::string>();
  command->add_option("MODULE", *module, "the gauge module to read")->required()->type_name("");
  return [module] { return run_info(*module); };
}

}  // namespace bench::cli
