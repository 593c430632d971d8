#pragma once
// The bench as the host: binds a services table of its own into a loaded module, drives the
// gauge's lifecycle, keeps a trace of every service call with its arguments, and keeps what the
// services register (the element list, the mouse list, named cells).
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "panel/gauge_header.h"
#include "panel/panel_services.h"
#include "panel/static_element.h"
#include "panel/string_element.h"

#include "bench/host/guarded_buffer.h"
#include "bench/host/loaded_module.h"

namespace bench {

struct ServiceCall {
  int table = 0;  // which of the host's two services tables was called
  uint32_t slot = 0;
  std::string name;  // the service's name, or "slot N" for a slot no module should call
  std::vector<uintptr_t> args;
  std::string text;  // for the named-variable services, the characters of the name
  friend bool operator==(const ServiceCall&, const ServiceCall&) = default;
};

// What list_install points the root static's host_ref at.
struct HostRecord {
  uint32_t words[8] = {};
};

class Host {
 public:
  // Binds services table 0 into the module's ImportTable entry 0x0F.
  explicit Host(LoadedModule& module);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  LoadedModule& module() const { return module_; }
  GaugeHeader* gauge() const { return gauge_; }
  StaticElement* root() const;

  // The lifecycle, each a call of the gauge's routine with this host active.
  void install(uint32_t arg = 0);
  void query();
  void initialize();
  void update();
  void generate(uint32_t arg = 0);
  void draw();
  void kill();
  void module_init();
  void module_deinit();

  // Two services tables with the same services; each call is traced with the table's number.
  PanelServices* services_table(int table);
  // Writes a table's address into the ImportTable entry with id 0x0F.
  void bind(int table);
  // What every service returns; no module may depend on it.
  uint32_t service_result = 0;

  // The latest service calls, oldest first. A long run keeps at most trace_limit of them: when
  // the trace is full its older half is dropped, so memory stays flat however many frames run.
  static constexpr size_t trace_limit = 4096;
  std::vector<ServiceCall> trace;
  uint64_t calls_dropped = 0;  // calls no longer in the trace
  // Calls of slots that no module should call.
  std::vector<std::string> errors;

  HostRecord& host_record() { return host_record_; }
  bool element_list_installed() const { return installed_root_ != nullptr; }
  bool mouse_registered() const { return mouse_list_ != nullptr; }

  // Named cells registered through named_var_register, by the characters of their names.
  std::vector<std::string> named_cells() const;
  std::optional<int32_t> named_value(const std::string& name) const;
  // Writes a registered cell; throws BenchError if no cell is registered under the name.
  void set_named(const std::string& name, int32_t value);

  // The host's text buffer of a string element: text_length bytes with a no-access page right
  // behind them, set into text_buffer at install and kept until the host is destroyed.
  char* text_buffer(ElementHeader* element);
  // Calls the element's string callback with the value to show. A callback that writes past
  // the element's text buffer ends the process with a message that names `where` (OverrunTrap).
  void write_text(ElementHeader* element, double value, const std::string& where);

  // Called by the services; public so that the service functions can reach them.
  void record(int table, uint32_t slot, std::vector<uintptr_t> args, std::string text = {});
  void on_list_install(StaticElement* root);
  void on_list_kill(StaticElement* root);
  void on_mouse_register(MouseRect* list);
  void on_mouse_unregister(MouseRect* list);
  void on_named_register(int32_t* cell, const std::optional<std::string>& name);
  void on_named_unregister(const std::optional<std::string>& name);

 private:
  LoadedModule& module_;
  GaugeHeader* gauge_ = nullptr;
  HostRecord host_record_;
  StaticElement* installed_root_ = nullptr;
  MouseRect* mouse_list_ = nullptr;
  std::map<std::string, int32_t*> named_;
  std::map<ElementHeader*, std::unique_ptr<GuardedBuffer>> text_buffers_;
};

// What a call of a services slot no module should call does besides being recorded in the
// host's errors. The slot takes no arguments: where the callee pops them (stdcall, win32) it
// cannot return to a caller that passed some, so a process that runs module code for the bench
// ends there with the message (the handler does not return). Without a handler the call is
// recorded and returns 0, which is safe where the caller pops its own arguments.
using UnprovidedSlotHandler = void (*)(const char* message);
void set_unprovided_slot_handler(UnprovidedSlotHandler handler);

// Makes a host the active one for the length of a call into its module (a routine or a
// callback), and restores the previous one, so that several hosts (one per module on a panel)
// can take turns and a callback's service calls are recorded too.
class HostActivation {
 public:
  explicit HostActivation(Host* host);
  ~HostActivation();
  HostActivation(const HostActivation&) = delete;
  HostActivation& operator=(const HostActivation&) = delete;

 private:
  Host* previous_;
};

}  // namespace bench
