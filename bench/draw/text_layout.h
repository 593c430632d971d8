#pragma once
// How a string element's text is set, decided once at install: the face its record names and a
// size at which its widest text (text_length - 1 digits) fits its box.
#include <string>

#include "panel/string_element.h"

#include "bench/draw/text_face.h"

namespace bench {

struct TextLayout {
  TextFace face;
  double font_size = 0.0;  // pixels to the em
};

TextLayout prepare_text_layout(const StringElement& element);

// The characters in a text buffer of `length` bytes, at most length - 1, up to the first zero
// byte, as UTF-8 (the buffer holds 8-bit Latin-1 characters; control characters become '?').
std::string element_text(const char* buffer, uint32_t length);
inline std::string element_text(const StringElement& element) {
  return element_text(element.text_buffer, element.text_length);
}

// The text's colour from a 0x00BBGGRR word, each channel 0 to 1; dimmed as night mode dims.
struct TextColour {
  double r, g, b;
};
TextColour text_colour_of(uint32_t colour_word, bool dimmed);

}  // namespace bench
