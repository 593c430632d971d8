#pragma once
// A panel's description as one JSON document (panel --json), for scripts and editors: every
// window with its properties and every gauge line with the line it stands on, what it resolved
// to (or why it does not), and the panel's colours, outside view, notes and layout warnings.
#include <nlohmann/json.hpp>

#include "bench/view/panel_description.h"

namespace bench::cli {

nlohmann::ordered_json panel_description_json(const PanelDescription& description);

}  // namespace bench::cli
