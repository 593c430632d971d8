#pragma once
// The live view's requests for editing its panel (serve --edit), under /edit/: the editing state
// as JSON (the windows and their gauge lines in units, the layout warnings, undo and redo), the
// modules that may be added and a small picture of each, and the edits, undo, redo, save and
// reload, each a POST answered with the new state. They pass the same Host and Origin checks as
// every request of the view.
#include <httplib.h>

#include "bench/serve/edited_panel.h"

namespace bench::serve {

// The longest text a window property may be given.
inline constexpr size_t max_property_length = 256;

void install_editing_routes(httplib::Server& server, EditedPanel& edited);

}  // namespace bench::serve
