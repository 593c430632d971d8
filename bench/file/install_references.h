#pragma once
// What a gauge's install routine hands the host besides its element list (its mouse list, the
// names of the cells it registers), found without running the routine: from the addresses of
// the module's own data that the routine's code holds. In a PE module those are the words the
// base relocations adjust inside the routine; in an x86-64 module, the targets of its
// RIP-relative LEA instructions. An address is taken as a cell's name when it holds a short
// printable text, and as the mouse list when it holds records ended by a kind-0 record; in
// neither case may the bytes hold an address the module relocates (a pointer variable).
#include <string>
#include <vector>

#include "panel/mouse_rect.h"

#include "bench/file/decoded_gauge.h"

namespace bench {

struct InstallReferences {
  std::vector<std::string> named_cells;  // in the order the routine's code names them
  std::vector<MouseRect> mouse_list;     // with its end record; empty if there is none
};

InstallReferences find_install_references(const DecodedGauge& gauge);

}  // namespace bench
