/*
 * Plays the panel's side for one loaded module: it puts a table of service functions into the
 * module's import entry and calls the gauge's routines. While such a routine runs, a
 * HostActivation makes its host the current one, and a service the module calls finds that host,
 * records the call in the trace and then applies any effect through an on_ method. Problems met
 * inside a service are added to errors rather than thrown, for the caller to look at after the
 * routine returns.
 */
#include "host.h"

#include <cstring>

#include "bench_error.h"
#include "file_name.h"

namespace bench {

namespace {

// The service functions get no host argument from the module, so this pointer is their only way to
// the host. It is one for the whole process and has no lock, so gauge routines of different hosts
// must not run at the same time.
Host* current_host = nullptr;

uintptr_t word(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The services, one set per table so that a call's trace says which table the module used.
// A call that reaches no active host is dropped: there is nobody to record it for.
template <int Table>
struct Services {
  static uint32_t GAUGE_CALL list_query(StaticElement* root) { return simple(list_query_slot, root); }
  static uint32_t GAUGE_CALL list_install(StaticElement* root, uint32_t arg) {
    Host* host = current_host;
    if (!host) return 0;
    host->record(Table, list_install_slot, {word(root), arg});
    // Recording comes first here and in the other services, so the trace has the call even when
    // the handler goes on to report an error.
    host->on_list_install(root);
    return host->service_result;
  }
  static uint32_t GAUGE_CALL list_initialize(StaticElement* root) { return simple(list_initialize_slot, root); }
  static uint32_t GAUGE_CALL list_update(StaticElement* root) { return simple(list_update_slot, root); }
  static uint32_t GAUGE_CALL list_generate(StaticElement* root, uint32_t arg) {
    Host* host = current_host;
    if (!host) return 0;
    host->record(Table, list_generate_slot, {word(root), arg});
    return host->service_result;
  }
  static uint32_t GAUGE_CALL list_draw(StaticElement* root) { return simple(list_draw_slot, root); }
  static uint32_t GAUGE_CALL list_kill(StaticElement* root) {
    Host* host = current_host;
    if (!host) return 0;
    host->record(Table, list_kill_slot, {word(root)});
    host->on_list_kill(root);
    return host->service_result;
  }
  static uint32_t GAUGE_CALL mouse_install(MouseRect* list, GaugeHeader* header, void* p) {
    Host* host = current_host;
    if (!host) return 0;
    host->record(Table, mouse_install_slot, {word(list), word(header), word(p)});
    return host->service_result;
  }
  static uint32_t GAUGE_CALL mouse_register(MouseRect* list, GaugeHeader* header) {
    Host* host = current_host;
    if (!host) return 0;
    host->record(Table, mouse_register_slot, {word(list), word(header)});
    host->on_mouse_register(list);
    return host->service_result;
  }
  static uint32_t GAUGE_CALL mouse_unregister(MouseRect* list, GaugeHeader* header) {
    Host* host = current_host;
    if (!host) return 0;
    host->record(Table, mouse_unregister_slot, {word(list), word(header)});
    host->on_mouse_unregister(list);
    return host->service_result;
  }
  static uint32_t GAUGE_CALL named_var_register(int32_t* cell, uint32_t number, const char* name) {
    Host* host = current_host;
    if (!host) return 0;
    // The name is copied into the trace as text. A null one is recorded as empty, because a
    // std::string can't be built from a null pointer; the handler still gets the null and reports
    // it.
    host->record(Table, named_var_register_slot, {word(cell), number, word(name)}, name ? name : "");
    host->on_named_register(cell, name);
    return host->service_result;
  }
  static uint32_t GAUGE_CALL named_var_unregister(const char* name) {
    Host* host = current_host;
    if (!host) return 0;
    host->record(Table, named_var_unregister_slot, {word(name)}, name ? name : "");
    host->on_named_unregister(name);
    return host->service_result;
  }
  // A slot no module should call. Its arguments are unknown, so the call is recorded as an error
  // and nothing is read from the stack.
  template <uint32_t Slot>
  static uint32_t GAUGE_CALL unexpected() {
    if (Host* host = current_host) {
      host->record(Table, Slot, {});
      host->errors.push_back("the module called services slot " + std::to_string(Slot) + ", which no gauge uses");
    }
    return 0;
  }

  // Shared body of the services that have no effect beyond the trace entry and the host's chosen
  // result.
  static uint32_t simple(uint32_t slot, StaticElement* root) {
    Host* host = current_host;
    if (!host) return 0;
    host->record(Table, slot, {word(root)});
    return host->service_result;
  }

  // Unfolds to one assignment per slot number, each with its own instance of unexpected, so the
  // error can name the slot that was called.
  template <uint32_t... Slots>
  static void fill_unexpected(void** slots, std::integer_sequence<uint32_t, Slots...>) {
    ((slots[Slots] = reinterpret_cast<void*>(&unexpected<Slots>)), ...);
  }

  static PanelServices make() {
    PanelServices table{};
    void** slots = reinterpret_cast<void**>(&table);
    // Every slot is filled first and the known services then overwrite theirs. The other order
    // would replace them with the error function.
    fill_unexpected(slots, std::make_integer_sequence<uint32_t, panel_service_slot_count>{});
    table.list_query = list_query;
    table.list_install = list_install;
    table.list_initialize = list_initialize;
    table.list_update = list_update;
    table.list_generate = list_generate;
    table.list_draw = list_draw;
    table.list_kill = list_kill;
    table.mouse_install = mouse_install;
    table.mouse_register = mouse_register;
    table.mouse_unregister = mouse_unregister;
    table.named_var_register = named_var_register;
    table.named_var_unregister = named_var_unregister;
    return table;
  }
};

// The index equals the Table argument, which is what lets a trace entry tell which of the two
// tables was bound.
PanelServices services_tables[2] = {Services<0>::make(), Services<1>::make()};

// The list ends at an entry with id 0. Each entry is checked to lie inside the module before its
// id is read, so a list without that end stops at the edge of the module's memory and gives null.
ImportEntry* services_entry(LoadedModule& module) {
  for (ImportEntry* entry = module.import_table(); module.contains(entry, sizeof *entry) && entry->id != 0; ++entry)
    if (entry->id == panel_services_import_id) return entry;
  return nullptr;
}

}  // namespace

Host* active_host() { return current_host; }

// Keeps the host that was active before and puts it back on destruction, also when an exception
// leaves the scope. Activations may therefore nest, and must end in reverse order.
HostActivation::HostActivation(Host* host) : previous_(current_host) { current_host = host; }
HostActivation::~HostActivation() { current_host = previous_; }

// Each check guards the reads after it: the linkage version before the gauge list, the header's
// place in memory before its version. Only the first gauge of the list is used. Table 0 is bound
// last, once the import entry is known to exist.
Host::Host(LoadedModule& module) : module_(module) {
  ModuleLinkage* linkage = module.linkage();
  const std::string name = file_name(module.path());
  if (linkage->version != module_linkage_version)
    throw BenchError(name + ": Linkage.version is " + std::to_string(linkage->version) + ", expected " +
                     std::to_string(module_linkage_version));
  gauge_ = linkage->gauges[0];
  if (!gauge_ || !module.contains(gauge_, sizeof *gauge_))
    throw BenchError(name + ": Linkage.gauges lists no gauge header inside the module");
  if (gauge_->version != gauge_header_version)
    throw BenchError(name + ": GaugeHeader.version is " + std::to_string(gauge_->version) + ", expected " +
                     std::to_string(gauge_header_version));
  if (!services_entry(module)) throw BenchError(name + ": ImportTable has no entry 0x0F for the panel services");
  bind(0);
}

// A host that goes away while still current must not stay reachable; services called afterwards
// drop their calls and return 0.
Host::~Host() {
  if (current_host == this) current_host = nullptr;
}

StaticElement* Host::root() const { return *gauge_->root_var; }

// Only the lowest bit counts, so 2 selects table 0 and 3 selects table 1.
PanelServices* Host::services_table(int table) { return &services_tables[table & 1]; }

// Uses the entry without a null check, relying on the constructor having refused modules that lack
// one.
void Host::bind(int table) { services_entry(module_)->address = services_table(table); }

void Host::install(uint32_t arg) {
  HostActivation active(this);
  gauge_->gauge_install(arg);
}
void Host::query() {
  HostActivation active(this);
  gauge_->gauge_query();
}
void Host::initialize() {
  HostActivation active(this);
  gauge_->gauge_initialize();
}
void Host::update() {
  HostActivation active(this);
  gauge_->gauge_update();
}
void Host::generate(uint32_t arg) {
  HostActivation active(this);
  gauge_->gauge_generate(arg);
}
void Host::draw() {
  HostActivation active(this);
  gauge_->gauge_draw();
}
void Host::kill() {
  HostActivation active(this);
  gauge_->gauge_kill();
}
void Host::module_init() {
  HostActivation active(this);
  module_.linkage()->module_init();
}
void Host::module_deinit() {
  HostActivation active(this);
  module_.linkage()->module_deinit();
}

// Keeps the trace bounded. At the limit the oldest calls go, leaving the newest half, and
// calls_dropped counts them: with a limit of 1000, the 1001st call removes 500 and the trace then
// holds 501. Dropping half at once avoids shifting the whole vector on every later call.
void Host::record(int table, uint32_t slot, std::vector<uintptr_t> args, std::string text) {
  const char* name = panel_service_name(slot);
  if (trace.size() >= trace_limit) {
    const size_t drop = trace.size() - trace_limit / 2;
    trace.erase(trace.begin(), trace.begin() + static_cast<std::ptrdiff_t>(drop));
    calls_dropped += drop;
  }
  trace.push_back({table, slot, name ? name : "slot " + std::to_string(slot), std::move(args), std::move(text)});
}

// The root is remembered wherever it points, but its host_ref is written only if the whole element
// lies inside the module.
void Host::on_list_install(StaticElement* root) {
  installed_root_ = root;
  if (module_.contains(root, sizeof *root)) root->host_ref = &host_record_;
}

// Killing some other list leaves the installed one in place.
void Host::on_list_kill(StaticElement* root) {
  if (root == installed_root_) installed_root_ = nullptr;
}

void Host::on_mouse_register(MouseRect* list) { mouse_list_ = list; }

void Host::on_mouse_unregister(MouseRect* list) {
  if (list == mouse_list_) mouse_list_ = nullptr;
}

// Registering a name again points it at the new cell. The cell stays in the module's memory and
// only its address is kept.
void Host::on_named_register(int32_t* cell, const char* name) {
  if (name && module_.contains(cell, sizeof *cell)) named_[name] = cell;
  else errors.push_back("named_var_register was given a cell outside the module or no name");
}

void Host::on_named_unregister(const char* name) {
  // The null test must come first, since erase would need a string made from the name.
  if (!name || named_.erase(name) == 0)
    errors.push_back(std::string("named_var_unregister of a name never registered: ") + (name ? name : "(null)"));
}

std::vector<std::string> Host::named_cells() const {
  std::vector<std::string> names;
  for (const auto& [name, cell] : named_) names.push_back(name);
  return names;
}

std::optional<int32_t> Host::named_value(const std::string& name) const {
  auto it = named_.find(name);
  if (it == named_.end()) return std::nullopt;
  // Read from the module's cell at each call, so it shows what the gauge last wrote.
  return *it->second;
}

void Host::set_named(const std::string& name, int32_t value) {
  auto it = named_.find(name);
  if (it == named_.end()) {
    // The error lists the registered names, so that a mistyped one is easy to correct.
    std::string known;
    for (const auto& [n, cell] : named_) known += (known.empty() ? "" : ", ") + n;
    throw BenchError("no named cell \"" + name + "\" is registered" +
                     (known.empty() ? " (the gauge registers none)" : " (registered: " + known + ")"));
  }
  *it->second = value;
}

// Gives an element its buffer on the first call and the same one afterwards; the host owns it. A
// text_length of 8 makes 9 zeroed bytes, room for the terminator, so the text starts out empty.
// The length is read only when the buffer is made.
char* Host::text_buffer(StringElement* element) {
  auto& buffer = text_buffers_[element];
  if (!buffer) {
    buffer = std::make_unique<char[]>(element->text_length + 1);
    std::memset(buffer.get(), 0, element->text_length + 1);
  }
  element->text_buffer = buffer.get();
  return buffer.get();
}

}  // namespace bench
