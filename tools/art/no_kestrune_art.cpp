// Stands in for kestrune_art.cpp until Kestrune's art is drawn: it has no bitmaps yet.
#include "tools/art/art_bitmap.h"

namespace art {

std::vector<ArtBitmap> kestrune_art() { return {}; }

}  // namespace art
