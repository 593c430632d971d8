#pragma once
// Helpers for checking the bench host's trace of service calls.
#include <cstdint>
#include <string>
#include <vector>

#include "bench/host/host.h"

namespace trace {

inline uintptr_t word(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The expected record of one call, through services table `table`.
inline bench::ServiceCall call(uint32_t slot, std::vector<uintptr_t> args, std::string text = {}, int table = 0) {
  return {table, slot, panel_service_name(slot), std::move(args), std::move(text)};
}

// The trace as lines "table N name(args) "text"", for failure messages.
inline std::string describe(const std::vector<bench::ServiceCall>& calls) {
  std::string text;
  for (const bench::ServiceCall& c : calls) {
    text += "  table " + std::to_string(c.table) + " " + c.name + "(";
    for (size_t i = 0; i < c.args.size(); ++i) text += (i ? ", " : "") + std::to_string(c.args[i]);
    text += ")";
    if (!c.text.empty()) text.append(" \"").append(c.text).append("\"");
    text += "\n";
  }
  return text.empty() ? "  (no calls)\n" : text;
}

}  // namespace trace
