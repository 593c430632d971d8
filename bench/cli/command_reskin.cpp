// gauge-bench reskin: edited bitmaps put back into a module. Each picture (any PNG or BMP) is
// converted to the module's bitmap format with the key colour exact, its size held to the
// bitmap it replaces unless --allow-resize, and the module written anew with it: the resources
// rebuilt, every other section as it was, the checksum true; written atomically, never over
// the module itself. Runs none of the module's code.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>

#include "bench/cli/bitmap_files.h"
#include "bench/cli/command_line.h"
#include "bench/cli/commands.h"
#include "bench/cli/output_file.h"
#include "bench/file/bitmap_conversion.h"
#include "bench/file/decoded_gauge.h"
#include "bench/file/element_points.h"
#include "bench/file/module_file.h"
#include "bench/file/picture.h"
#include "bench/file/resource_writer.h"
#include "bench/sys/printable_text.h"
#include "bench/sys/word_list.h"

namespace bench::cli {

namespace {

// Gathers a map from bitmap identifier to picture path, then converts each picture and puts it
// into a copy of the module's resource list. The module as read stays untouched, so that the old
// bitmaps can be compared with the new ones up to the end. The edited list is turned into module
// bytes, which are parsed and compared with it before the write. A Replacement for each picture
// carries its report line and whether it changed anything; these lines, and the notes on copies,
// come out only after the write has returned.
struct ReskinOptions {
  std::string module;
  std::vector<std::string> bitmaps;  // 0xNNNN=FILE
  // Left unset when --from is not given, which skips the folder scan altogether.
  std::optional<std::string> from;
  std::string output;
  bool allow_resize = false;
};

std::string quoted(const std::string& text) { return "\"" + printable_text(text) + "\""; }

// The pictures to put in, by bitmap identifier: --bitmap's, then --from's folder.
std::map<uint32_t, std::string> pictures_named(const ReskinOptions& o) {
  // Keyed by identifier, so emplace finds duplicates, and run_reskin handles the pictures in
  // ascending order of identifier whatever the order of the options.
  std::map<uint32_t, std::string> pictures;
  for (const std::string& given : o.bitmaps) {
    // Only the first '=' separates, so the path may hold others: 0x1000=a=b.png gives the
    // identifier 0x1000 and the path a=b.png.
    const size_t equals = given.find('=');
    const std::optional<uint32_t> id =
        equals == std::string::npos ? std::nullopt : parse_bitmap_id(given.substr(0, equals));
    // The test of id must come first: without an '=' equals is npos, and equals + 1 would wrap to
    // 0. With one, equals + 1 == size means that nothing follows it, as in "0x1000=".
    if (!id || equals + 1 == given.size())
      throw UsageError("--bitmap: " + quoted(given) +
                       " is not ID=FILE (an identifier such as 0x1000, then the picture)");
    // emplace keeps the entry already there and returns false, so a repeated identifier is an
    // error and neither picture wins silently.
    if (!pictures.emplace(*id, given.substr(equals + 1)).second)
      throw UsageError("--bitmap: bitmap " + bitmap_name(static_cast<int32_t>(*id)) + " is given twice");
  }
  if (o.from) {
    DIR* dir = ::opendir(o.from->c_str());
    if (!dir) throw BenchError("--from " + quoted(*o.from) + ": cannot read the folder: " + std::strerror(errno));
    // The names are collected and the folder closed first, so the errors thrown in the loop below
    // cannot leave it open.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
    ::closedir(dir);
    // readdir gives the names in no set order; sorted, the same folder leads to the same error
    // message on each run.
    std::sort(names.begin(), names.end());
    size_t found = 0;
    for (const std::string& name : names) {
      const std::optional<uint32_t> id = bitmap_id_of_file_name(name);
      // A name that yields no identifier is passed over, so the folder may hold other files too.
      if (!id) continue;
      ++found;
      const std::string path = *o.from + "/" + name;
      // With --bitmap 0x1000=a.png and a 0x1000.png in the folder, the second emplace fails here:
      // neither source takes precedence.
      if (!pictures.emplace(*id, path).second)
        throw UsageError("bitmap " + bitmap_name(static_cast<int32_t>(*id)) + " is given by --bitmap and by --from " +
                         quoted(path) + " (or twice in the folder); give it once");
    }
    // Counted apart from the map, which may already hold pictures from --bitmap: a folder that
    // contributes nothing is an error even then.
    if (found == 0)
      throw BenchError("--from " + quoted(*o.from) +
                       ": the folder holds no picture named as gauge-bench bitmaps names them (0x1000.png)");
  }
  // Reached with an empty map only when neither option was given, since a folder without pictures
  // has already thrown.
  if (pictures.empty()) throw UsageError("nothing to put in: give --bitmap ID=FILE or --from DIR");
  return pictures;
}

// What one bitmap of the module became.
struct Replacement {
  // run_reskin fills these fields by position. The path and the report line are both strings, so
  // swapping them here would still compile and mix them up.
  uint32_t id = 0;
  std::string picture_path;
  std::string said;  // the line the command prints for it
  // False when the picture already matched the bitmap; note_copies_left passes over such entries.
  bool changed = false;
};

// The elements that name each bitmap, "static/icon[0]:lit", from the module's records (none if
// they do not decode: reskin itself reads only the resources).
std::map<uint32_t, std::vector<std::string>> elements_naming(const ModuleFile& module) {
  std::map<uint32_t, std::vector<std::string>> named;
  // A failure to decode is swallowed because the names only add detail to a note, and the new
  // module has been written by the time they are wanted.
  try {
    const DecodedGauge gauge = decode_gauge(module);
    // Negative identifiers are dropped before the cast, which would turn -1 into the key
    // 0xFFFFFFFF.
    for (const ElementNode& node : gauge.elements())
      if (node.element->bitmap_id >= 0)
        named[static_cast<uint32_t>(node.element->bitmap_id)].push_back("\"" + node.path + "\"");
  } catch (const BenchError&) {
  }
  return named;
}

// A copy of a replaced bitmap left as it was still shows the old picture wherever it is drawn
// (the turbine-temperature gauge's icons show its face again over the background): one note
// for each, so that a builder who edited one file of two sees why the gauge did not change.
void note_copies_left(const ModuleFile& module, const std::vector<FileResource>& resources,
                      const std::vector<Replacement>& done) {
  std::map<uint32_t, std::vector<std::string>> named;
  // The records are decoded for the first note and at most once. An empty map could not serve as
  // this flag, as it is also the result when decoding fails.
  bool read = false;
  for (const Replacement& r : done) {
    if (!r.changed) continue;
    // Not null: run_reskin has already thrown for an identifier the module does not have. It
    // points into the module as read, so its data is still the old picture.
    const FileResource* was = find_resource(module, resource_type_bitmap, r.id);
    for (uint32_t copy : bitmap_copies(module, r.id)) {
      const auto now = std::find_if(resources.begin(), resources.end(), [&](const FileResource& x) {
        return x.type == resource_type_bitmap && x.type_name.empty() && x.name.empty() && x.id == copy;
      });
      // The copy is looked up in the edited list. If 0x1000 and 0x1001 held the same picture and
      // only 0x1000 was replaced, 0x1001 still equals the old data and gets a note; if it was
      // given a different picture too, the bytes differ and it gets none.
      if (now == resources.end() || now->data != was->data) continue;
      if (!read) {
        named = elements_naming(module);
        read = true;
      }
      const std::string copy_name = bitmap_name(static_cast<int32_t>(copy));
      const auto by = named.find(copy);
      std::cerr
          << "gauge-bench reskin: note: " << copy_name
          << (by != named.end() ? ", named by " + join_words(by->second) + "," : std::string())
          << " held the same picture as " << bitmap_name(static_cast<int32_t>(r.id))
          << " and still holds the old one, which shows wherever it is drawn; to change both, put the new picture "
          << "in for " << copy_name << " as well (--bitmap " << copy_name << "=FILE, or " << bitmap_file_name(copy)
          << " in --from's folder)\n";
    }
  }
}

std::string size_text(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

int run_reskin(const ReskinOptions& o) {
  const std::map<uint32_t, std::string> pictures = pictures_named(o);
  // OutputFiles is told of every file the run reads, the module and each picture, before the
  // output is named.
  std::vector<std::string> inputs{o.module};
  for (const auto& [id, path] : pictures) inputs.push_back(path);
  OutputFiles outputs(inputs);
  outputs.add("-o", o.output);

  const ModuleFile module = read_module_file(o.module);
  // The identifiers to list when a bitmap is not found. Comparing with the last one drops
  // neighbouring repeats, such as one bitmap in two languages: 0x1000, 0x1000, 0x1001 lists two
  // names.
  std::vector<std::string> ids;
  for (const FileResource& r : module.resources)
    if (r.type == resource_type_bitmap && r.type_name.empty() && r.name.empty() &&
        (ids.empty() || ids.back() != bitmap_name(static_cast<int32_t>(r.id))))
      ids.push_back(bitmap_name(static_cast<int32_t>(r.id)));

  // The edits go into this copy; old below and note_copies_left depend on module keeping the
  // original data.
  std::vector<FileResource> resources = module.resources;
  std::vector<Replacement> done;
  for (const auto& [id, path] : pictures) {
    const std::string name = bitmap_name(static_cast<int32_t>(id));
    const FileResource* old = find_resource(module, resource_type_bitmap, id);
    if (!old)
      throw BenchError(o.module + " has no bitmap " + name + " (it has " + (ids.empty() ? "none" : join_words(ids)) +
                       "): reskin replaces bitmaps and adds none");
    // The bitmap replaced, in the module's format if it is; a faulty one (another depth, a whole
    // .bmp file) is replaced all the same, with the format's usual header fields.
    std::optional<DibImage> original;
    // Kept apart from original, as a bitmap can fail to decode in the module's format and still
    // have a known size. The size rule then applies although there is no header or palette to take
    // over. If both decoders fail, this stays empty and a picture of any size is accepted.
    std::optional<std::pair<int, int>> old_size;
    try {
      original = decode_dib(old->data);
      old_size = std::pair{original->width(), original->height()};
    } catch (const BenchError&) {
      try {
        const Picture faulty = decode_bmp(old->data, is_bmp_file(old->data));
        old_size = std::pair{faulty.width, faulty.height};
      } catch (const BenchError&) {
      }
    }
    const Picture picture = read_picture_file(path);
    if (old_size && (picture.width != old_size->first || picture.height != old_size->second) && !o.allow_resize)
      throw BenchError(name + ": " + quoted(path) + " is " + size_text(picture.width, picture.height) +
                       ", the bitmap it replaces " + size_text(old_size->first, old_size->second) +
                       "; the records' points are measured in its pixels. Draw it at that size, or give "
                       "--allow-resize and then check the result with check --against");
    // Decoded pixels are compared, not file bytes, so a picture merely saved again counts as
    // unchanged. A bitmap that did not decode in the module's format never passes this test and is
    // always rewritten.
    if (original && picture.pixels == picture_of(*original).pixels) {
      done.push_back({id, path,
                      name + "  " + size_text(picture.width, picture.height) + "  unchanged (" + printable_text(path) +
                          " shows its pixels as they are)",
                      false});
      // The copied list is not touched for this identifier, so the old bytes go into the new
      // module.
      continue;
    }
    DibImage like;
    if (original) {
      like = *original;
    } else {
      like.header.image_size = 1;  // filled in
      // Every entry is the key colour, so this palette offers the conversion no other colour to
      // match.
      like.palette.assign(256, key_colour);
    }
    const ConvertedBitmap converted = convert_to_module_bitmap(picture, like);
    // Each match is assigned, not just the first: an identifier can occur in several languages,
    // and a version left out would keep the old picture.
    for (FileResource& r : resources)
      if (r.type == resource_type_bitmap && r.type_name.empty() && r.name.empty() && r.id == id) r.data = converted.dib;
    // A kept palette is reported first, whatever the count. Otherwise 300 colours read as reduced
    // to 256, and 40 as a palette of their own.
    std::string said = name + "  " + size_text(picture.width, picture.height) + "  from " + printable_text(path) +
                       " (" + picture.format + "): " + std::to_string(converted.picture_colours) + " colours, " +
                       (converted.palette_kept            ? "the bitmap's own palette kept"
                        : converted.picture_colours > 256 ? "reduced to a palette of 256"
                                                          : "a palette of their own") +
                       "; " + std::to_string(converted.transparent_pixels) + " pixels of the key colour (0, 0, 0)";
    if (converted.partly_transparent_pixels)
      said += "; " + std::to_string(converted.partly_transparent_pixels) +
              " partly transparent pixels: those under half opaque became the key colour, the rest opaque";
    // A differing size gets this far only with --allow-resize; without it the check above has
    // thrown.
    if (old_size && (picture.width != old_size->first || picture.height != old_size->second))
      said += "; resized from " + size_text(old_size->first, old_size->second);
    done.push_back({id, path, said, true});
  }

  std::vector<uint8_t> bytes;
  try {
    // The module is rebuilt once, after every picture has been converted, so an error in the last
    // picture still ends the run with no output.
    bytes = with_resources(module, resources);
  } catch (const BenchError& e) {
    throw BenchError(o.module + ": " + e.what());
  }
  // The result read back before it is written: the same resources, byte for byte.
  const ModuleFile written = parse_module_file(bytes, o.output);
  for (const FileResource& r : resources) {
    // The language is part of the lookup, so that two versions of one identifier are each compared
    // with their own data.
    const FileResource* back = find_resource(written, r.type, r.id, r.language);
    // Resources known by a name are not compared, since this lookup goes by number; back is not
    // used for them.
    if (!r.name.empty() || !r.type_name.empty()) continue;
    if (!back || back->data != r.data)
      throw BenchError("the module written would not hold what was put in (resource type " + std::to_string(r.type) +
                       ", " + bitmap_name(static_cast<int32_t>(r.id)) + "); nothing was written");
  }
  // Nothing is reported before this returns, so a failed write leaves no lines claiming a
  // replacement.
  outputs.write({bytes});
  for (const Replacement& r : done) std::cout << r.said << "\n";
  note_copies_left(module, resources, done);
  std::cout << "wrote " << printable_text(o.output) << "; check it with: gauge-bench check " << printable_text(o.output)
            << " --against " << printable_text(o.module) << "\n";
  return 0;
}

}  // namespace

CommandAction add_reskin_command(CLI::App& bench) {
  Command* command = add_command(bench, "reskin", "a module with edited bitmaps put in, written as a new file");
  command->footer(
      "Writes the module anew as NEW with each bitmap given replaced: --bitmap 0x1000=FACE.png (repeatable),\n"
      "or --from DIR, every 0xNNNN.png there (what gauge-bench bitmaps wrote, edited). Any PNG or BMP is\n"
      "converted to the module's bitmap format: 8 bits a pixel, a palette of 256 entries, rows bottom-up,\n"
      "no file header, the header fields of the bitmap it replaces. The key colour (0, 0, 0) stays exact:\n"
      "the picture's pixels of that colour and its transparent ones (alpha below one half) take it, and no\n"
      "other pixel does, so what was transparent stays so and nothing else becomes so. Where every colour\n"
      "is in the bitmap's own palette the palette is kept; otherwise the colours are reduced to one.\n"
      "A picture must have the size of the bitmap it replaces, as the records' points are measured in its\n"
      "pixels, unless --allow-resize. A picture that shows the bitmap as it is leaves it byte for byte.\n"
      "\n"
      "The language and every other resource stay; every section but the resources keeps its bytes, and\n"
      "the checksum is true. NEW is written atomically and may not be the module itself. A native twin\n"
      "(.so) is re-skinned the same way, in its resource section. Then: gauge-bench check NEW --against\n"
      "MODULE says what changed, and gauge-bench render NEW shows it. Runs none of the module's code.\n");
  auto o = std::make_shared<ReskinOptions>();
  add_module_argument(*command, o->module, "the gauge module to start from");
  // A CLI11 option bound to a vector goes on taking the words after it. With extra arguments off
  // each --bitmap takes one value, and a module path that follows it stays a positional argument.
  command->add_option("--bitmap", o->bitmaps, "a bitmap and the picture to put in its place; repeatable")
      ->type_name("ID=FILE")
      ->allow_extra_args(false);
  command->add_option("--from", o->from, "a folder of pictures named 0xNNNN.png, as gauge-bench bitmaps writes them")
      ->type_name("DIR");
  add_output_option(*command, o->output, "NEW", "the module file to write (not the module itself)");
  command->add_flag("--allow-resize", o->allow_resize, "let a picture have another size than the bitmap it replaces");
  return [o] { return run_reskin(*o); };
}

}  // namespace bench::cli
