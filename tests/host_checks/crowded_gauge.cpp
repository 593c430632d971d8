// A gauge of CROWDED_COUNT statics, each showing Dravel's bitmap CROWDED_BITMAP (0x1000, the
// 302 x 302 background, or 0x2000, the 112 x 25 needle): the root holds
// 63, each of those 63 more, and so on, as many as the count asks. It stands in for a crafted
// module that asks the bench for far more drawing than any gauge needs (30,000 statics make a
// 14 MB module). Everything but the two exported records has internal linkage.
#include <array>
#include <cstdint>

#include "panel/gauge_header.h"
#include "panel/module_linkage.h"
#include "panel/panel_services.h"
#include "panel/static_element.h"

extern "C" {
ImportEntry ImportTable[2] = {{.id = panel_services_import_id, .address = nullptr}, {}};
}

namespace {

constexpr int count = CROWDED_COUNT;
constexpr int per_list = 63;                                    // a list ends with a null entry within 64
constexpr int parents = (count - 1 + per_list - 1) / per_list;  // the nodes that have children

using Node = StaticElement;
using List = std::array<ElementHeader*, per_list + 1>;

extern GaugeHeader header;
extern std::array<Node, count> nodes;
extern std::array<List, parents> lists;

// Node i's children are nodes 63 i + 1 to 63 i + 63, as far as there are nodes.
constexpr std::array<Node, count> make_nodes() {
  std::array<Node, count> made{};
  for (int i = 0; i < count; ++i) {
    made[i].head.kind = element_static;
    made[i].head.bitmap_id = CROWDED_BITMAP;
    made[i].head.gauge = &header;
    made[i].head.image_flags = 1;
    made[i].head.children = i < parents ? lists[i].data() : nullptr;
  }
  return made;
}

constexpr std::array<List, parents> make_lists() {
  std::array<List, parents> made{};
  for (int i = 0; i < parents; ++i)
    for (int k = 0; k < per_list && per_list * i + 1 + k < count; ++k) made[i][k] = &nodes[per_list * i + 1 + k].head;
  return made;
}

std::array<Node, count> nodes = make_nodes();
std::array<List, parents> lists = make_lists();
StaticElement* root = &nodes[0];

PanelServices* services() { return *reinterpret_cast<PanelServices* const volatile*>(&ImportTable[0].address); }

void GAUGE_CALL gauge_install(uint32_t arg) { services()->list_install(root, arg); }

#define GAUGE_NAME "crowded"
#include "tests/host_checks/list_routines.inc"

}  // namespace

extern "C" {
ModuleLinkage Linkage = {
    .version = module_linkage_version,
    .module_init = module_start,
    .module_deinit = module_start,
    .gauges = {&header, nullptr},
};
}
