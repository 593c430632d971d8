// The import table every module exports: one entry asking for the host's panel services,
// whose address the host writes before it calls any gauge routine, then the end entry.
#include "frame/gauge_binding.h"

extern "C" {
constinit ImportEntry ImportTable[2] = {
    {.id = panel_services_import_id, .address = nullptr},
    {.id = 0, .address = nullptr},
};
}
