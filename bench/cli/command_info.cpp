// gauge-bench info: what a module holds, read from its file alone: the records are decoded
// through the module's image (no code of it runs), the bitmaps from its resources. The text and
// the --json document are printed from one typed description (module_description.h).
#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>

#include "bench/cli/command_line.h"
#include "bench/cli/commands.h"
#include "bench/cli/json_values.h"
#include "bench/cli/module_description.h"
#include "bench/file/decoded_gauge.h"
#include "bench/file/element_points.h"
#include "bench/file/module_file.h"
#include "bench/sys/printable_text.h"

namespace bench::cli {

namespace {

using nlohmann::json;

// Digits are not padded: 4096 gives 0x1000 and 0 gives 0x0. The longest result is 0x with sixteen
// digits and the terminator, 19 bytes, which fits the buffer. The cast is there because %llX takes
// unsigned long long, which uint64_t need not be.
std::string hex_upper(uint64_t v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "0x%llX", static_cast<unsigned long long>(v));
  return buffer;
}

// A two-way choice: whatever is not pe32 is named ELF64, so a third format would need a case here.
const char* format_name(ModuleFile::Format format) { return format == ModuleFile::Format::pe32 ? "PE32" : "ELF64"; }

// The default is a bare word that print_text completes with the number, so a resource of type 10
// is listed as "type 10". A type named here also has to be left out of that test in print_text, or
// its number is printed as well.
const char* resource_type_name(uint32_t type) {
  switch (type) {
    case resource_type_bitmap: return "bitmap";
    case resource_type_version: return "version";
    default: return "type";
  }
}

// ---- The JSON document ----

json point(ElementPoint p) { return json::array({p.x, p.y}); }
// A routine that is absent is written as null, so its key stays in the document.
json code(const CodeOffset& offset) { return offset ? json(*offset) : json(nullptr); }

// The result has either the error or the three dimensions, not both, so a reader can test for the
// error key first. The caller decides on the id: an element's bitmap carries it, a resource's may
// go without.
json bitmap_json(const BitmapDescription& b, bool with_id) {
  json out = json::object();
  if (with_id) out["id"] = b.id;
  if (b.error) {
    out["error"] = *b.error;
  } else {
    out["width"] = b.width;
    out["height"] = b.height;
    out["bits_per_pixel"] = b.bits_per_pixel;
  }
  return out;
}

// The quantity and the unit are left out when unknown, whereas the callback key is present even
// when there is none, as null.
json variable_json(const VariableDescription& v) {
  json out = {{"role", v.meaning}, {"token", v.token}, {"callback", code(v.callback)}};
  if (v.quantity) out["quantity"] = *v.quantity;
  if (v.unit) out["unit"] = *v.unit;
  return out;
}

// The details_json overloads are chosen by the type the element's details variant holds, through
// std::visit in element_json. A new alternative needs an overload of its own or the visit does not
// compile. This one is for elements without details and adds nothing.
void details_json(json&, const std::monostate&) {}
void details_json(json& out, const NeedleDetails& n) {
  // Created before the loop so that a needle without dial points has an empty array and not a
  // missing key.
  out["dial_table"] = json::array();
  for (const DialPointDescription& p : n.dial_table)
    out["dial_table"].push_back({{"value", json_real(p.value)}, {"x", p.x}, {"y", p.y}});
  out["needle_point"] = point(n.needle_point);
}
// The colour and the text flags stay plain numbers here; the text listing shows both in
// hexadecimal.
void details_json(json& out, const StringDetails& s) {
  out["box_size"] = json::array({s.box_width, s.box_height});
  out["text_colour"] = s.text_colour;
  out["font_face"] = s.font_face;
  out["drawn_in"] = s.drawn_in;
  out["font_weight"] = s.font_weight;
  out["text_flags"] = s.text_flags;
  out["text_length"] = s.text_length;
  out["string_callback"] = code(s.string_callback);
}
// Each range is a pair, minimum first. In the text listing the first belongs to the element's
// variable 0 and the second to its variable 1.
void details_json(json& out, const MovingDetails& m) {
  out["x_range"] = json::array({json_real(m.x_min), json_real(m.x_max)});
  out["y_range"] = json::array({json_real(m.y_min), json_real(m.y_max)});
}
// The factors keep the order of the element's variables, so a reader can match them by position,
// as the text listing does.
void details_json(json& out, const SpriteDetails& s) {
  out["factors"] = json::array({json_real(s.factors[0]), json_real(s.factors[1]), json_real(s.factors[2])});
}

// Builds the keys common to the element kinds first, then lets the kind's details add theirs to
// the same object. A key chosen in details_json must therefore differ from the common ones, or it
// would overwrite them.
json element_json(const ElementDescription& e) {
  json out = {{"index", e.index},
              {"parent", e.parent ? json(*e.parent) : json(nullptr)},
              {"path", e.path},
              {"kind", e.kind},
              {"depth", e.depth},
              {"bitmap", e.bitmap ? bitmap_json(*e.bitmap, true) : json(nullptr)},
              {"position", point(e.position)},
              {"second_point", point(e.second_point)},
              {"image_flags", e.image_flags},
              {"flags", e.flag_meanings},
              {"failures", json::array()},
              {"variables", json::array()}};
  // Rules are written as a list of objects, which keeps their order; an object keyed by the rule's
  // key would not.
  for (const auto& [key, action] : e.failures) out["failures"].push_back({{"key", key}, {"action", action}});
  for (const VariableDescription& v : e.variables) out["variables"].push_back(variable_json(v));
  // The generic lambda is instantiated for each alternative of the variant, which is how the
  // matching details_json overload is picked.
  std::visit([&](const auto& details) { details_json(out, details); }, e.details);
  // The bitmap each field's points are measured in, or "canvas" for the gauge's canvas.
  out["measured_in"] = json::object();
  // The values are of two types, a number for a bitmap and a string for the canvas, so the
  // no_bitmap marker does not leak out as if it were an id. The field names are the ones
  // text_frame looks up, such as second_point and dial_table.
  for (const auto& [field, id] : e.measured_in) out["measured_in"][field] = id == no_bitmap ? json("canvas") : json(id);
  return out;
}

// A hint that is not set has no key, so a gauge without hints gives an empty object. The window is
// keyed on its width alone, and a missing height is written as 0.
json hints_json(const DrawingHints& h) {
  json out = json::object();
  if (h.window_width) out["window"] = json::array({*h.window_width, h.window_height.value_or(0)});
  if (h.x_span) out["strip_columns"] = json::array({json_real(h.x_span->at_min), json_real(h.x_span->at_max)});
  if (h.sprite_clip)
    out["sprite_clip"] = {{"x", h.sprite_clip->x},
                          {"y", h.sprite_clip->y},
                          {"width", h.sprite_clip->width},
                          {"height", h.sprite_clip->height}};
  return out;
}

// The numeric type and id are written in any case, and the names are added when the resource has
// them. Names come out of the module file, hence printable_text.
json resource_json(const ResourceDescription& d) {
  const FileResource& r = *d.resource;
  json out = {{"type", r.type}, {"id", r.id}, {"language", r.language}, {"size", r.data.size()}};
  if (!r.type_name.empty()) out["type_name"] = printable_text(r.type_name);
  if (!r.name.empty()) out["name"] = printable_text(r.name);
  // The id is repeated inside the bitmap object just when element_bitmap is set for the resource.
  if (d.bitmap) out["bitmap"] = bitmap_json(*d.bitmap, d.element_bitmap);
  return out;
}

// Follows the description's own order for its lists. Each array is created before its loop, so an
// empty list appears as [] and a reader can rely on the key.
json document(const ModuleDescription& d) {
  const ModuleFile& file = *d.file;
  json doc;
  doc["module"] = {{"path", file.path},
                   {"format", format_name(file.format)},
                   {"machine", file.machine},
                   {"file_size", file.bytes ? file.bytes->size() : 0},
                   {"image_size", file.image_size}};
  // These keys belong to the PE header and are absent for the other format, not zero.
  if (file.format == ModuleFile::Format::pe32) {
    doc["module"]["section_alignment"] = file.section_alignment;
    doc["module"]["file_alignment"] = file.file_alignment;
    doc["module"]["header_size"] = file.header_size;
  }
  doc["exports"] = json::array();
  for (const FileExport& e : d.exports)
    doc["exports"].push_back({{"name", e.name}, {"ordinal", e.ordinal}, {"offset", e.rva}});
  doc["imports"] = json::array();
  for (const FileImport& i : d.imports) doc["imports"].push_back({{"library", i.library}, {"function", i.function}});
  doc["sections"] = json::array();
  for (const FileSection& s : d.sections)
    doc["sections"].push_back({{"name", s.name},
                               {"offset", s.rva},
                               {"virtual_size", s.virtual_size},
                               {"file_offset", s.file_offset},
                               {"file_size", s.file_size},
                               {"characteristics", s.characteristics}});
  // The routine names become keys beside "version" in this object, so none of them may be called
  // that. The gauge's routines avoid this by having a nested object.
  doc["linkage"] = {{"version", d.linkage_version}};
  for (const NamedOffset& r : d.module_routines) doc["linkage"][r.name] = code(r.offset);
  doc["import_table"] = json::array();
  for (uint32_t id : d.import_ids) doc["import_table"].push_back({{"id", id}});
  doc["gauge"] = {{"name", d.gauge_name},
                  {"version", d.header_version},
                  {"nominal_size", d.nominal_size},
                  {"routines", json::object()}};
  for (const NamedOffset& r : d.gauge_routines) doc["gauge"]["routines"][r.name] = code(r.offset);
  doc["elements"] = json::array();
  for (const ElementDescription& e : d.elements) doc["elements"].push_back(element_json(e));
  doc["named_cells"] = d.named_cells;
  doc["mouse_list"] = json::array();
  // The four box values become a JSON array: nlohmann/json turns a braced list into an object only
  // when each item is a pair led by a string.
  for (const MouseRect& r : d.mouse_list)
    doc["mouse_list"].push_back({{"kind", r.kind},
                                 {"box", {r.box[0], r.box[1], r.box[2], r.box[3]}},
                                 {"option", r.option},
                                 {"host_id", r.host_id}});
  doc["drawing_hints"] = hints_json(d.hints);
  doc["resources"] = json::array();
  for (const ResourceDescription& r : d.resources) doc["resources"].push_back(resource_json(r));
  return doc;
}

// ---- The text ----

std::string module_offset(const CodeOffset& offset) { return offset ? "module+" + hex_upper(*offset) : "none"; }

std::string text_point(ElementPoint p) { return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")"; }

// The callback is left off only when the token is 0 and there is none, so an unused variable reads
// "token 0". A token of 5 without a callback still reads "token 5, callback none".
std::string text_variable(const VariableDescription& v) {
  std::string text = v.meaning + ": token " + std::to_string(v.token);
  if (v.token != 0 || v.callback) text += ", callback " + module_offset(v.callback);
  return text;
}

// Where a field's point is measured: " in bitmap 0x1000" or " on the gauge's canvas".
std::string text_frame(const ElementDescription& e, const std::string& field) {
  // A field with no recorded frame gives an empty string, so callers can append the result without
  // a test.
  const auto frame = e.measured_in.find(field);
  if (frame == e.measured_in.end()) return "";
  return (frame->second == no_bitmap ? " on " : " in ") + frame_name(frame->second);
}

// Gives "none" for an element without a bitmap, the id with the size for one that decodes, such as
// 0x1000 (200x100), and the id alone or with a note for one that does not.
std::string text_bitmap(const std::optional<BitmapDescription>& b) {
  if (!b) return "none";
  // The cast keeps a negative id to eight digits; widened straight to 64 bits it would print
  // sixteen.
  std::string text = hex_upper(static_cast<uint32_t>(b->id));
  // The missing-resource case is recognised by the exact wording of the error. If that message is
  // reworded where it is set, this comparison must change too, or a missing bitmap is listed as
  // one that cannot be decoded.
  if (!b->error)
    text += " (" + std::to_string(b->width) + "x" + std::to_string(b->height) + ")";
  else if (*b->error != "no such bitmap resource")
    text += " (cannot be decoded)";
  return text;
}

// Each kind's lines after the element's own, indented by `more`.
void print_details(std::ostream& out, const std::string& more, const ElementDescription& e, const std::monostate&) {
  // Elements without details have no fixed number of variables, so whatever is there is listed;
  // the needle, moving and sprite overloads address theirs by index.
  for (const VariableDescription& v : e.variables) out << more << text_variable(v) << "\n";
}
void print_details(std::ostream& out, const std::string& more, const ElementDescription& e, const NeedleDetails& n) {
  // A needle is expected to have at least one variable: at(0) throws std::out_of_range on an empty
  // list.
  out << more << "pivot pixel " << text_point(e.second_point) << text_frame(e, "second_point") << "; "
      << text_variable(e.variables.at(0)) << "\n";
  out << more << "dial table, " << n.dial_table.size() << " points" << text_frame(e, "dial_table") << ":";
  // Each point is printed as value@(x,y), the value first and then the pixel it maps to.
  for (const DialPointDescription& p : n.dial_table)
    out << " " << text_real(p.value) << "@(" << p.x << "," << p.y << ")";
  out << "\n";
}
void print_details(std::ostream& out, const std::string& more, const ElementDescription& e, const StringDetails& s) {
  char colour[16];
  // The colour is padded to eight digits, so 255 prints as 0x000000FF. That takes 10 characters
  // and the terminator, within the 16 bytes.
  std::snprintf(colour, sizeof colour, "0x%08X", s.text_colour);
  out << more << "box " << s.box_width << "x" << s.box_height << ", colour " << colour << ", face \"" << s.font_face
      << "\" (drawn in " << s.drawn_in << "), weight " << s.font_weight << ", text flags " << hex_upper(s.text_flags)
      << ", text_length " << s.text_length << "\n";
  for (const VariableDescription& v : e.variables) out << more << text_variable(v) << "\n";
  out << more << "string callback " << module_offset(s.string_callback) << "\n";
}
// Relies on the order of the variables: the first is paired with the x range and the second with
// the y range, and at() throws if either is missing.
void print_details(std::ostream& out, const std::string& more, const ElementDescription& e, const MovingDetails& m) {
  out << more << text_variable(e.variables.at(0)) << ", range " << text_real(m.x_min) << " to " << text_real(m.x_max)
      << "\n";
  out << more << text_variable(e.variables.at(1)) << ", range " << text_real(m.y_min) << " to " << text_real(m.y_max)
      << "\n";
}
void print_details(std::ostream& out, const std::string& more, const ElementDescription& e, const SpriteDetails& s) {
  out << more << "turned about " << text_point(e.second_point) << text_frame(e, "second_point") << "\n";
  // Variable i goes with factor i, and the third pair is the rotation, hence the unit on that line
  // alone. Fewer than three variables makes at() throw.
  for (size_t i = 0; i < 3; ++i)
    out << more << text_variable(e.variables.at(i)) << ", factor " << text_real(s.factors[i])
        << (i == 2 ? " degrees" : "") << "\n";
}

// Works from the same description as the JSON document, but leaves out some fields, such as the
// sections and the file sizes.
void print_text(std::ostream& out, const ModuleDescription& d) {
  const ModuleFile& file = *d.file;
  out << "module: " << file.path << " (" << format_name(file.format) << ", machine " << hex_upper(file.machine)
      << ")\n";
  out << "exports:";
  for (const FileExport& e : d.exports) out << " " << e.name << " (module+" << hex_upper(e.rva) << ")";
  out << "\n";
  // The imports line is dropped when there are none, while the exports line is printed even if
  // empty.
  if (!d.imports.empty()) {
    out << "imports:";
    for (const FileImport& i : d.imports) out << " " << i.library << "!" << i.function;
    out << "\n";
  }
  out << "linkage: version " << d.linkage_version;
  for (const NamedOffset& r : d.module_routines) out << ", " << r.name << " " << module_offset(r.offset);
  out << "\n";
  out << "gauge: " << d.gauge_name << " (header version " << d.header_version << ", nominal size " << d.nominal_size
      << ")\n";
  out << "routines:";
  for (const NamedOffset& r : d.gauge_routines) out << " " << r.name << " " << module_offset(r.offset);
  out << "\n";
  out << "elements, parent before children (#number in that order):\n";
  for (const ElementDescription& e : d.elements) {
    // Depth 0 is indented by 2 spaces and depth 2 by 6, and the detail lines by 4 more than their
    // element. A depth must not be negative, since the cast would turn it into a huge length.
    const std::string indent(2 + 2 * static_cast<size_t>(e.depth), ' ');
    const std::string more = indent + "    ";
    std::string flags = hex_upper(e.image_flags);
    if (!e.flag_meanings.empty()) {
      std::string meaning;
      // The separator is skipped while the text is still empty, so two meanings a and b give "(a,
      // b)" after the hexadecimal value.
      for (const std::string& f : e.flag_meanings) meaning += (meaning.empty() ? "" : ", ") + f;
      flags += " (" + meaning + ")";
    }
    out << indent << "#" << e.index << " " << e.kind << " \"" << e.path << "\": bitmap " << text_bitmap(e.bitmap)
        << ", position " << text_point(e.position) << text_frame(e, "position") << ", flags " << flags << "\n";
    if (!e.failures.empty()) {
      out << more << "failure rules:";
      for (const auto& [key, action] : e.failures) out << " " << key << "->" << action;
      out << "\n";
    }
    // Comes after the element's own line because the overloads print just the indented lines below
    // it.
    std::visit([&](const auto& details) { print_details(out, more, e, details); }, e.details);
  }
  out << "named cells:";
  // Says so outright when the list is empty, so that the line does not look cut short.
  if (d.named_cells.empty()) out << " none";
  for (const std::string& c : d.named_cells) out << " \"" << c << "\"";
  out << "\n";
  out << "mouse list:";
  if (d.mouse_list.empty()) out << " none";
  for (const MouseRect& r : d.mouse_list) out << " [kind " << r.kind << ", host id " << hex_upper(r.host_id) << "]";
  out << "\n";
  const DrawingHints& hints = d.hints;
  if (!hints.empty()) {
    out << "drawing hints:";
    // Starts as a space and becomes a comma once a hint has been printed, so whichever hints are
    // present are joined properly.
    std::string separator = " ";
    if (hints.window_width) {
      out << separator << "moving-image window " << *hints.window_width << "x" << hints.window_height.value_or(0);
      separator = ", ";
    }
    if (hints.x_span) {
      out << separator << "strip columns " << text_real(hints.x_span->at_min) << " to "
          << text_real(hints.x_span->at_max);
      separator = ", ";
    }
    if (hints.sprite_clip) {
      const PixelRect& c = *hints.sprite_clip;
      // The ranges are inclusive, hence the minus one: x 10 with width 5 is printed as columns
      // 10-14.
      out << separator << "sprite clip columns " << c.x << "-" << c.x + c.width - 1 << " rows " << c.y << "-"
          << c.y + c.height - 1;
    }
    out << "\n";
  }
  out << "resources:\n";
  for (const ResourceDescription& rd : d.resources) {
    const FileResource& r = *rd.resource;
    out << "  " << resource_type_name(r.type);
    // Just the types without a name of their own get the number after the word "type".
    if (r.type != resource_type_bitmap && r.type != resource_type_version) out << " " << r.type;
    // A resource is identified by its name if it has one, and otherwise by its id in hexadecimal.
    out << " " << (!r.name.empty() ? "\"" + printable_text(r.name) + "\"" : hex_upper(r.id)) << ", language "
        << r.language << ", " << r.data.size() << " bytes";
    // The reason for a decoding failure is told in full here; the element lines above carry no
    // more than a short note.
    if (rd.bitmap) {
      if (!rd.bitmap->error)
        out << ", " << rd.bitmap->width << "x" << rd.bitmap->height << " " << rd.bitmap->bits_per_pixel << "-bit";
      else
        out << ", cannot be decoded: " << *rd.bitmap->error;
    }
    out << "\n";
  }
}

// Reads, decodes and describes in that order, each step working on the result of the one before.
// The return value is 0 whatever the module holds, so a failure leaves this function as an
// exception.
int run_info(const std::string& module, bool as_json) {
  // The file and the gauge are declared before the description, so they are destroyed after it,
  // and what the description refers to in them stays valid while it is printed.
  const ModuleFile file = read_module_file(module);
  const DecodedGauge gauge = decode_gauge(file);
  const ModuleDescription description = describe_module(file, gauge);
  if (as_json) {
    std::cout << document(description).dump(2, ' ', false, json::error_handler_t::replace) << "\n";
  } else {
    // Buffered because print_text can throw partway, for instance from the at() calls on the
    // variables, and a partial listing should not reach standard output.
    std::ostringstream out;
    print_text(out, description);
    std::cout << out.str();
  }
  return 0;
}

}  // namespace

CommandAction add_info_command(CLI::App& bench) {
  Command* command =
      add_command(bench, "info", "the gauge's name, element tree and resources, read from the file alone");
  command->footer(
      "Prints what the module file holds, read from the file alone, without running any of the\n"
      "module's code: its format, exports and imports, the Linkage record and the gauge header with\n"
      "the offsets of their routines, the element tree (kind, position, bitmap, image flags, failure\n"
      "rules, the variables' tokens and callbacks, dial tables, text boxes and faces), the named cells\n"
      "and mouse list its install routine hands over, and the resources in its file.\n"
      "\n"
      "Each point is told with the bitmap whose pixels it is measured in: a needle's pivot, its dial\n"
      "points, a readout's box and a sprite's place and turning point in the background's (bitmap\n"
      "0x1000 of the shipped gauges), a needle's pivot pixel in the needle bitmap's. The background's\n"
      "own position places the whole gauge on its canvas. gauge-bench bitmaps writes the bitmaps with\n"
      "these points beside them.\n");
  // The parser keeps references to these two values and the returned closure owns them, so the
  // closure has to be kept until the command line has been parsed.
  auto module = std::make_shared<std::string>();
  // Starts as false, which stands when --json is not given.
  auto as_json = std::make_shared<bool>(false);
  add_module_argument(*command, *module, "the gauge module to read");
  command->add_flag("--json", *as_json, "the same as one JSON document");
  // The pointers are captured by value and read when the action runs, so run_info gets what
  // parsing stored and not the initial values.
  return [module, as_json] { return run_info(*module, *as_json); };
}

}  // namespace bench::cli
