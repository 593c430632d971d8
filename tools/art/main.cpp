// gauge-art OUTROOT        writes every bitmap of the modules to OUTROOT/<file>
// gauge-art --check ROOT   names each file under ROOT that differs from what it would write
// gauge-art --example-skins DIR   writes a new face of each gauge, DIR/<module>/0xNNNN.png
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "bench/draw/cairo_handles.h"
#include "bench/draw/png_output.h"

#include "tools/art/art_bitmap.h"
#include "tools/art/example_skins.h"
#include "tools/art/render_art.h"

namespace {

// Joins the modules' bitmaps and the panel's in one list, so that render_all can notice a file
// name used twice across them. The order here is also the order in which write_all and check_all
// report.
std::vector<art::ArtBitmap> every_bitmap() {
  std::vector<art::ArtBitmap> all;
  for (auto* list : {&art::dravel_art, &art::ombrisk_art, &art::kestrune_art, &art::panel_art}) {
    std::vector<art::ArtBitmap> some = list();
    all.insert(all.end(), std::make_move_iterator(some.begin()), std::make_move_iterator(some.end()));
  }
  return all;
}

// Reads the whole file as raw bytes. A file that cannot be opened gives nullopt, which check_all
// reports as missing; an empty file gives an empty vector and is compared like any other.
std::optional<std::vector<uint8_t>> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The folders are made first because opening an ofstream does not create them. A failed open is
// caught by the test after the write, since the stream keeps its failed state.
void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

int write_all(const std::filesystem::path& root) {
  // render_all finishes before the loop begins, so a bitmap that cannot be drawn stops the run
  // before a file is touched.
  for (const art::ArtFile& file : art::render_all(every_bitmap())) {
    write_file(root / file.file, file.bytes);
    std::printf("wrote %s (%zu bytes)\n", file.file.c_str(), file.bytes.size());
  }
  return 0;
}

// The result is the exit status: 0 when each listed file matches byte for byte, 1 otherwise. Files
// under root that are not in the list go unnoticed.
int check_all(const std::filesystem::path& root) {
  int differing = 0;
  const std::vector<art::ArtFile> files = art::render_all(every_bitmap());
  for (const art::ArtFile& file : files) {
    const std::optional<std::vector<uint8_t>> present = read_file(root / file.file);
    if (!present) {
      std::printf("missing: %s\n", file.file.c_str());
      ++differing;
    } else if (*present != file.bytes) {
      std::printf("differs: %s\n", file.file.c_str());
      ++differing;
    }
  }
  if (differing == 0) std::printf("all %zu bitmaps match\n", files.size());
  return differing == 0 ? 0 : 1;
}

// Each example skin as a PNG, transparent where it leaves the face, named as gauge-bench bitmaps
// names the bitmap it replaces.
int write_example_skins(const std::filesystem::path& root) {
  for (const art::ExampleSkin& skin : art::example_skins()) {
    // A new image surface starts fully transparent, so whatever the skin leaves undrawn stays
    // transparent in the PNG.
    const bench::SurfaceHandle surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, skin.width, skin.height));
    {
      const bench::ContextHandle cr(cairo_create(surface.get()));
      skin.draw(cr.get());
    }
    char name[32];
    // At least four hexadecimal digits, padded with zeros: 1001 gives 0x03E9.png.
    std::snprintf(name, sizeof name, "0x%04X.png", skin.bitmap);
    const std::filesystem::path file = root / skin.module / name;
    write_file(file, bench::encode_png(surface.get()));
    std::printf("wrote %s\n", file.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    constexpr const char* usage = "usage: gauge-art OUTROOT | gauge-art --check ROOT | gauge-art --example-skins DIR\n";
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
      std::printf("%s", usage);
      return 0;
    }
    // An output folder never starts with a dash: such a word is an option this tool lacks.
    if (args.size() == 1 && !args[0].starts_with("-")) return write_all(args[0]);
    if (args.size() == 2 && args[0] == "--check") return check_all(args[1]);
    if (args.size() == 2 && args[0] == "--example-skins") return write_example_skins(args[1]);
    // Reached when no form above fits. A known option with the wrong number of words, such as
    // --check alone, gets just the usage text.
    for (const std::string& a : args)
      if (a.starts_with("-") && a != "--check" && a != "--example-skins")
        std::fprintf(stderr, "gauge-art: unknown option %s\n", a.c_str());
    std::fprintf(stderr, "%s", usage);
    return 2;
  } catch (const std::exception& e) {
    // Status 2 keeps a failure apart from the 1 with which check_all reports a difference.
    std::fprintf(stderr, "gauge-art: %s\n", e.what());
    return 2;
  }
}
