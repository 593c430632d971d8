#pragma once
// The gauge host's check mode: the module loaded by the platform's loader, its services table
// the check's own, and every routine and callback called as the host calls them (through the
// assembly thunk on win32), over the whole lifecycle, with the edge values in every rounding
// mode and two precisions and the FPU's exceptions unmasked. Each check of contract_checks.h is
// written as one line:
//
//   check NAME RESULT FOUND        RESULT ok, fail or skip; FOUND in hex bytes (host_protocol.h)
//
// then "checked". A module that cannot be loaded or walked gives "fail TEXT" instead.
#include <cstdint>
#include <string>

namespace bench::contract {

// `name` names the module in messages; `load_from` is what the loader opens.
int run_contract_checks(const std::string& name, const std::string& load_from);

}  // namespace bench::contract
