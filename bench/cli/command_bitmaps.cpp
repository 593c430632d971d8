// gauge-bench bitmaps: every bitmap of a module as a PNG in its own pixels, the key colour
// (0, 0, 0) kept exact, and bitmaps.json beside them: each bitmap's size, palette, language, the
// elements that name it and every point of theirs measured in its pixels, so that an artist can
// draw a new face to them; --overlay also writes each bitmap with those points marked. Reads
// the file alone; no module code runs.
#include <nlohmann/json.hpp>

#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "bench/cli/bitmap_files.h"
#include "bench/cli/command_line.h"
#include "bench/cli/commands.h"
#include "bench/cli/output_file.h"
#include "bench/draw/bitmap_overlay.h"
#include "bench/draw/drawing_hints.h"
#include "bench/file/bitmap_conversion.h"
#include "bench/file/decoded_gauge.h"
#include "bench/file/element_points.h"
#include "bench/file/module_file.h"
#include "bench/sys/printable_text.h"
#include "bench/sys/word_list.h"

namespace bench::cli {

namespace {

using json = nlohmann::ordered_json;

// Filled in when the command line is parsed, which is after add_bitmaps_command has returned, and
// read by run_bitmaps.
struct BitmapsOptions {
  std::string module;
  std::string output;
  bool overlay = false;
};

// One bitmap resource as the command writes it.
struct Exported {
  // Points into the ModuleFile's resources and owns nothing, so that file must outlive this and
  // its resource list must not change.
  const FileResource* resource = nullptr;
  std::optional<uint32_t> other_language;  // set for a second language of its identifier
  std::optional<Picture> picture;          // nothing if it cannot be decoded at all
  std::optional<std::string> fault;        // why it is not in the module's format
  // Stays 0 when fault is set; the document then leaves the palette size out.
  int palette_size = 0;
};

// A bitmap resource's pixels: in the module's format, or else read as any bitmap (a DIB of
// another depth, a whole .bmp file), so that even a faulty one can be looked at.
Exported exported(const FileResource& r) {
  Exported e;
  e.resource = &r;
  try {
    const DibImage image = decode_dib(r.data);
    e.picture = picture_of(image);
    e.palette_size = static_cast<int>(image.palette.size());
    return e;
  } catch (const BenchError& error) {
    e.fault = error.what();
  }
  try {
    // If this fails too, picture stays empty and fault keeps the reason from the first attempt,
    // which is the one reported.
    e.picture = decode_bmp(r.data, is_bmp_file(r.data));
  } catch (const BenchError&) {
  }
  return e;
}

json point_json(const MeasuredPoint& p, const std::optional<Picture>& picture) {
  json out = {{"element", p.element}, {"field", p.field}, {"meaning", p.meaning}, {"x", p.x}, {"y", p.y}};
  if (p.is_box()) {
    out["width"] = p.width;
    out["height"] = p.height;
  }
  if (picture) {
    // A box may end exactly on the edge, a point may not lie on it: in a picture 100 wide, a box
    // at x 60 of width 40 is inside (60 + 40 <= 100), but a point at x 100 is outside. The sums
    // are made in 64 bits so that large record values cannot overflow.
    const bool inside = p.is_box() ? p.x >= 0 && p.y >= 0 && int64_t{p.x} + p.width <= picture->width &&
                                         int64_t{p.y} + p.height <= picture->height
                                   : p.x >= 0 && p.y >= 0 && p.x < picture->width && p.y < picture->height;
    out["inside"] = inside;
  }
  // Written only when false; a point without this key is one with bound set.
  if (!p.bound) out["host_relies_on_it"] = false;
  return out;
}

// Keeps only the part of the element's path after its last slash, so that labels stay short on the
// picture; a path without a slash is used whole.
std::string mark_label(const MeasuredPoint& p) {
  const size_t slash = p.element.find_last_of('/');
  const std::string element = slash == std::string::npos ? p.element : p.element.substr(slash + 1);
  return element + " " + p.meaning;
}

// Gathers everything in memory first: the bitmaps, then the points and hints keyed by bitmap
// identifier, then the document and the file contents. The output folder is opened only after
// that, so a failure while decoding or encoding leaves no partial export. The summary is printed
// last, once the files are committed.
int run_bitmaps(const BitmapsOptions& o) {
  const ModuleFile file = read_module_file(o.module);
  std::optional<DecodedGauge> gauge;
  std::string records_fault;
  // Records that do not decode do not stop the export: the bitmaps are still written, gauge stays
  // empty and the reason goes into the document and to stderr. A failure of read_module_file above
  // does end the command.
  try {
    gauge.emplace(decode_gauge(file));
  } catch (const BenchError& e) {
    records_fault = e.what();
  }

  // Every numbered bitmap: the one the elements get by its identifier first, then any other
  // language of it.
  std::vector<Exported> bitmaps;
  // File order decides which language is the main one. If 0x1000 comes first in language 1033 and
  // then in 1031, the first is written as 0x1000.png and the second as 0x1000.1031.png.
  std::set<uint32_t> seen;
  for (const FileResource& r : file.resources) {
    if (r.type != resource_type_bitmap || !r.type_name.empty()) continue;
    if (!r.name.empty()) {
      std::cerr << "gauge-bench bitmaps: bitmap \"" << printable_text(r.name)
                << "\" is named, not numbered, so no element can name it; it is not written\n";
      continue;
    }
    Exported e = exported(r);
    if (!seen.insert(r.id).second) e.other_language = r.language;
    bitmaps.push_back(std::move(e));
  }
  if (bitmaps.empty()) throw BenchError(o.module + ": the module holds no bitmap");

  // Without decoded records this is empty, so the loops over points further down add nothing.
  const std::vector<MeasuredPoint> points = gauge ? measured_points(gauge->elements()) : std::vector<MeasuredPoint>{};
  std::map<uint32_t, std::vector<std::string>> named_by;
  std::map<uint32_t, bool> transparent;  // whether an element that names it leaves the key colour undrawn
  if (gauge)
    for (const ElementNode& node : gauge->elements())
      if (node.element->bitmap_id >= 0) {
        const uint32_t id = static_cast<uint32_t>(node.element->bitmap_id);
        named_by[id].push_back(node.path);
        // One element with the bit set is enough: the value starts false in the map and later
        // elements cannot clear it.
        transparent[id] = transparent[id] || (node.element->image_flags & image_bit0);
      }
  // The bench's own drawing hints: the moving image's window and the sprite's clip, in the
  // background's pixels.
  std::map<uint32_t, std::vector<OverlayMark>> hint_marks;
  std::map<uint32_t, json> hint_json;
  if (gauge && !gauge->elements().empty()) {
    // Gives the hints the size of a bitmap only if it is the first language of its identifier and
    // in the module's format; otherwise they must do without it.
    const auto size_of = [&](int32_t id) -> std::optional<std::pair<int, int>> {
      for (const Exported& e : bitmaps)
        if (!e.other_language && e.resource->id == static_cast<uint32_t>(id) && e.picture && !e.fault)
          return std::pair{e.picture->width, e.picture->height};
      return std::nullopt;
    };
    const DrawingHints hints = drawing_hints_for(gauge->elements(), size_of);
    // The first element's bitmap is taken as the background, and all hints are filed under its
    // identifier because they are measured in its pixels.
    const uint32_t background = static_cast<uint32_t>(gauge->elements().front().element->bitmap_id);
    for (const ElementNode& node : gauge->elements())
      if (node.element->kind == element_moving && hints.window_width) {
        // The width alone decides whether there is a window to mark; an unknown height is given as
        // 0.
        hint_marks[background].push_back({.label = "moving image window (bench)",
                                          .x = node.element->position.x,
                                          .y = node.element->position.y,
                                          .width = *hints.window_width,
                                          .height = hints.window_height.value_or(0),
                                          .hint = true});
        hint_json[background]["moving_image_window"] = {{"element", node.path},
                                                        {"x", node.element->position.x},
                                                        {"y", node.element->position.y},
                                                        {"width", *hints.window_width},
                                                        {"height", hints.window_height.value_or(0)}};
      }
    if (hints.sprite_clip) {
      const PixelRect& c = *hints.sprite_clip;
      hint_marks[background].push_back(
          {.label = "sprite clip (bench)", .x = c.x, .y = c.y, .width = c.width, .height = c.height, .hint = true});
      hint_json[background]["sprite_clip"] = {{"x", c.x}, {"y", c.y}, {"width", c.width}, {"height", c.height}};
    }
  }

  json document = {{"module", o.module},
                   {"gauge", gauge ? json(printable_text(gauge->gauge_name())) : json(nullptr)},
                   {"format",
                    "each bitmap in the module: 8 bits a pixel, a palette of 256 entries (blue, green, red, 0), rows "
                    "bottom-up, no file header"},
                   {"key_colour", {0, 0, 0}},
                   {"bitmaps", json::array()}};
  if (!gauge) document["records_fault"] = records_fault;
  // These two run in step: contents[i] is the data for names[i], and the write loop relies on it.
  // Whatever adds a name must add its contents at the same position.
  std::vector<std::string> names;
  std::vector<std::vector<uint8_t>> contents;
  for (const Exported& e : bitmaps) {
    const FileResource& r = *e.resource;
    json b = {{"id", r.id},
              {"name", bitmap_name(static_cast<int32_t>(r.id))},
              {"language", r.language},
              {"named_by", json::array()}};
    if (const auto by = named_by.find(r.id); by != named_by.end() && !e.other_language) b["named_by"] = by->second;
    // The count test comes first so that a bitmap no element names gets no key at all, rather than
    // a false that would read as a statement about drawing.
    if (!e.other_language && named_by.count(r.id)) b["key_colour_transparent"] = transparent[r.id];
    if (e.other_language) b["unused"] = "a second language of the identifier: the elements get the first in the file";
    if (!e.other_language)
      if (const std::vector<uint32_t> copies = bitmap_copies(file, r.id); !copies.empty()) {
        b["same_picture_as"] = json::array();
        for (uint32_t copy : copies) b["same_picture_as"].push_back(bitmap_name(static_cast<int32_t>(copy)));
      }
    if (e.fault) b["fault"] = *e.fault;
    // A bitmap that could not be read at all still gets its entry with the fault, but no file name
    // or size, and nothing is queued for writing.
    if (e.picture) {
      b["file"] = bitmap_file_name(r.id, e.other_language);
      b["width"] = e.picture->width;
      b["height"] = e.picture->height;
      if (!e.fault) b["palette_size"] = e.palette_size;
      names.push_back(b["file"]);
      contents.push_back(picture_png(*e.picture));
    }
    std::vector<OverlayMark> marks;
    b["points"] = json::array();
    b["placed"] = json::array();
    if (!e.other_language) {
      // A point can serve two bitmaps. One with bitmap_id 0x1000 and placed_bitmap 0x1001 goes
      // into "points" of 0x1000, and into "placed" of 0x1001 with "on" 4096. When both are the
      // same bitmap, only "points" gets it.
      for (const MeasuredPoint& p : points) {
        if (p.bitmap_id >= 0 && static_cast<uint32_t>(p.bitmap_id) == r.id) {
          b["points"].push_back(point_json(p, e.picture));
          marks.push_back({.label = mark_label(p), .x = p.x, .y = p.y, .width = p.width, .height = p.height});
        }
        if (p.placed_bitmap >= 0 && static_cast<uint32_t>(p.placed_bitmap) == r.id && p.bitmap_id != p.placed_bitmap)
          b["placed"].push_back({{"element", p.element}, {"on", p.bitmap_id}, {"x", p.x}, {"y", p.y}});
      }
      if (hint_json.count(r.id)) b["bench_hints"] = hint_json[r.id];
      // Indexing adds an empty list for a bitmap without hints, so the loop simply does nothing
      // there.
      for (const OverlayMark& m : hint_marks[r.id]) marks.push_back(m);
    }
    // A second language also gets its enlarged copy, but without marks, since points and hints are
    // gathered only for the first.
    if (o.overlay && e.picture) {
      b["overlay"] = overlay_file_name(r.id, e.other_language);
      b["overlay_scale"] = overlay_scale(*e.picture);
      names.push_back(b["overlay"]);
      contents.push_back(overlay_png(*e.picture, marks));
    }
    document["bitmaps"].push_back(std::move(b));
  }
  // The document goes last, after the loop has completed it, but before frames() is called, which
  // needs the full list of names.
  names.push_back(bitmaps_document_name);
  // The replace handler matters because the module's path may hold bytes that are not UTF-8; by
  // default dump would throw on them.
  const std::string text = document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
  contents.emplace_back(text.begin(), text.end());

  OutputFiles outputs({o.module});
  const std::unique_ptr<FrameDirectory> folder = outputs.frames("-o", o.output, names, FrameDirectory::Older::kept);
  // The index picks the name given to frames(), so this order must match names. Committing waits
  // until every file has been written.
  for (size_t i = 0; i < contents.size(); ++i) folder->write(i, contents[i]);
  commit_outputs({}, folder.get());

  for (const Exported& e : bitmaps) {
    const FileResource& r = *e.resource;
    std::cout << bitmap_name(static_cast<int32_t>(r.id));
    if (e.picture) std::cout << "  " << e.picture->width << "x" << e.picture->height;
    // Tested before named_by, because that map is keyed by identifier alone and would credit a
    // second language with elements that get the first.
    if (e.other_language)
      std::cout << "  language " << r.language << ", which no element gets";
    else if (named_by.count(r.id))
      std::cout << "  named by " << join_words(named_by[r.id]);
    else
      std::cout << "  named by no element";
    if (const std::vector<uint32_t> copies = bitmap_copies(file, r.id); !copies.empty() && !e.other_language) {
      std::vector<std::string> names_of;
      for (uint32_t copy : copies) names_of.push_back(bitmap_name(static_cast<int32_t>(copy)));
      std::cout << "  (the same picture as " << join_words(names_of) << ": edit them alike)";
    }
    if (e.fault) std::cout << "  (not in the module's format: " << printable_text(*e.fault) << ")";
    if (!e.picture) std::cout << "  (cannot be read at all; not written)";
    std::cout << "\n";
  }
  // The count takes in the marked copies and bitmaps.json: three readable bitmaps with --overlay
  // make 3 + 3 + 1 = 7 files.
  std::cout << "wrote " << names.size() << " files into " << printable_text(o.output) << "\n";
  // Only a warning, after a complete export of the pictures, so the command still returns 0.
  if (!gauge)
    std::cerr << "gauge-bench bitmaps: the records do not decode, so bitmaps.json names no points: "
              << printable_text(records_fault) << "\n";
  return 0;
}

}  // namespace

CommandAction add_bitmaps_command(CLI::App& bench) {
  Command* command =
      add_command(bench, "bitmaps", "every bitmap of a module as a PNG, with the points an artist draws to");
  command->footer(
      "Writes every bitmap resource of the module into DIR as 0xNNNN.png (by identifier: 0x1000.png), in\n"
      "its own pixels and colours, the key colour (0, 0, 0) exact: where an element's image-flag bit 0 is\n"
      "set, the host leaves that colour undrawn. Beside them bitmaps.json tells for each bitmap its size,\n"
      "palette, language, the elements that name it and every point of theirs measured in its pixels: the\n"
      "needles' pivots and dial points, the readouts' boxes and the sprite's place and turning point on\n"
      "the face, each needle's pivot pixel in the needle; where the other bitmaps stand on the face; and\n"
      "the bench's own drawing hints (the moving image's window, the sprite's clip). --overlay writes\n"
      "beside each PNG a copy, 0xNNNN.overlay.png, enlarged to at least 512 pixels a side, with those\n"
      "points (crosses) and boxes marked: the records' in magenta, the bench's hints dashed in cyan.\n"
      "\n"
      "Edit the PNGs and put them back with gauge-bench reskin MODULE --from DIR -o NEW. Other files in\n"
      "DIR are left alone. Reads the module file alone and runs none of its code.\n");
  // Shared because the parser keeps references to these fields and fills them after this function
  // has returned. The returned action holds its own share, which keeps them alive until it runs.
  auto o = std::make_shared<BitmapsOptions>();
  add_module_argument(*command, o->module, "the gauge module whose bitmaps to write");
  add_output_option(*command, o->output, "DIR", "the folder to write them into (made if missing)");
  command->add_flag("--overlay", o->overlay, "also write each bitmap with its points and boxes marked");
  return [o] { return run_bitmaps(*o); };
}

}  // namespace bench::cli
