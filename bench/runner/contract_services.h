// The services tables of the gauge host's check mode: two tables with the same services, each
// call recorded with its table, slot and arguments and with the FPU control word and direction
// flag it was made with; they keep what a gauge hands over (its element list, mouse list and
// named cells) so that the lifecycle can be checked to withdraw it all.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "panel/module_linkage.h"
#include "panel/mouse_rect.h"
#include "panel/panel_services.h"
#include "panel/static_element.h"

#include "bench/host/loaded_module.h"
#include "bench/runner/contract_call.h"

namespace bench::contract {

struct ServiceCall {
  int table = 0;
  uint32_t slot = 0;
  std::vector<uintptr_t> args;
  ServiceState state;
};

// What list_install points the root static's host_ref at.
struct ContractHostRecord {
  uint32_t words[8] = {};
};

class ContractServices {
 public:
  explicit ContractServices(const LoadedModule& module);
  ~ContractServices();
  ContractServices(const ContractServices&) = delete;
  ContractServices& operator=(const ContractServices&) = delete;

  // Writes table 0 or 1 into the module's ImportTable entry 0x0F; false if it has none there,
  // or not in writable data.
  bool bind(ImportEntry* import_table, int table);
  int bound() const { return bound_; }

  std::vector<ServiceCall> calls;   // since the last clear()
  std::vector<std::string> errors;  // calls of slots no gauge uses, lists that do not end
  void clear() { calls.clear(); }

  // What the gauge has handed over and not yet withdrawn.
  StaticElement* installed_root = nullptr;
  MouseRect* mouse_list = nullptr;
  std::map<std::string, int32_t*> named_cells;
  ContractHostRecord host_record;

  // Run when the module calls a service, before the service does anything, and when the
  // service is about to return: the run's watch of the module's writes.
  std::function<void()> on_service_call, on_service_return;
  // The memory of both services tables, which a module must not write.
  static std::pair<const void*, size_t> tables_memory();

  // Called by the service functions.
  void record(int table, uint32_t slot, std::vector<uintptr_t> args, const ServiceState& state);
  void service_returns();
  const LoadedModule& module() const { return module_; }

 private:
  const LoadedModule& module_;
  int bound_ = 0;
};

}  // namespace bench::contract
