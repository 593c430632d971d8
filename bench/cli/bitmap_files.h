#pragma once
// How the bitmaps command names the files it writes and the reskin command reads them back:
// each bitmap as 0xNNNN.png by its identifier (four or more hexadecimal digits), its marked copy
// as 0xNNNN.overlay.png, and what the artist needs beside them in bitmaps.json.
#include <cstdint>
#include <optional>
#include <string>

namespace bench::cli {

inline constexpr const char* bitmaps_document_name = "bitmaps.json";

// "0x1000.png"; a bitmap under a second language of its identifier is "0x1000.1031.png".
std::string bitmap_file_name(uint32_t id, std::optional<uint32_t> other_language = std::nullopt);
std::string overlay_file_name(uint32_t id, std::optional<uint32_t> other_language = std::nullopt);

// The identifier a file named 0xNNNN.png stands for (any case of the digits and of ".png"), or
// nothing for any other name.
std::optional<uint32_t> bitmap_id_of_file_name(const std::string& name);

// An identifier as the command line gives it: 0x1000 or 4096. Nothing if it is neither, or
// beyond 16 bits, the most a resource identifier holds.
std::optional<uint32_t> parse_bitmap_id(const std::string& text);

}  // namespace bench::cli
