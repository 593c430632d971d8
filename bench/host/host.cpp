/*
 * Plays the host towards a loaded gauge module. The constructor validates the module's tables and
 * writes the address of a services table into its ImportTable; the lifecycle methods then call
 * into the module, and the module calls back through that table. The service functions carry no
 * host argument, so they find their host through current_host, which HostActivation sets around
 * each call into the module. They record the call in the trace and pass registrations on to the
 * on_ methods, which check the module's pointers and add to errors what they cannot accept.
 */
#include "bench/host/host.h"

#include <cstring>

#include "panel/mouse_rect.h"

#include "bench/file/element_tree.h"
#include "bench/host/overrun_trap.h"
#include "bench/sys/bench_error.h"
#include "bench/sys/file_name.h"

namespace bench {

namespace {

// The host that service calls are recorded for; null while no activation is in force. It is one
// plain global, so calls into modules must not overlap on several threads.
Host* current_host = nullptr;
UnprovidedSlotHandler unprovided_slot_handler = nullptr;

// A null pointer counts as aligned, since 0 leaves no remainder, so callers pair this with a null
// or range check.
template <typename Record>
bool aligned(const Record* record) {
  return reinterpret_cast<uintptr_t>(record) % alignof(Record) == 0;
}

// The longest cell name the bench reads from a module.
constexpr size_t max_name_length = 255;

// Lets pointers stand beside plain numbers in the one argument list of a ServiceCall.
uintptr_t word(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The services, one set per table so that a call's trace says which table the module used.
// A call that reaches no active host is dropped: there is nobody to record it for.
template <int Table>
struct Services {
  static uint32_t GAUGE_CALL list_query(StaticElement* root) { return simple(list_query_slot, root); }
  static uint32_t GAUGE_CALL list_install(StaticElement* root, uint32_t arg) {
    Host* host = current_host;
    if (!host) return 0;
    // The call is traced before the host acts on it, so an error raised by on_list_install belongs
    // to the last call in the trace.
    host->record(Table, list_install_slot, {word(root), arg});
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
    // The name is a pointer from the module, so it is read with a bound and only inside the
    // module. If no end is found within 255 characters, the trace gets an empty text and
    // on_named_register adds the error.
    const std::optional<std::string> text = host->module().read_name(name, max_name_length);
    host->record(Table, named_var_register_slot, {word(cell), number, word(name)}, text.value_or(""));
    host->on_named_register(cell, text);
    return host->service_result;
  }
  static uint32_t GAUGE_CALL named_var_unregister(const char* name) {
    Host* host = current_host;
    if (!host) return 0;
    const std::optional<std::string> text = host->module().read_name(name, max_name_length);
    host->record(Table, named_var_unregister_slot, {word(name)}, text.value_or(""));
    host->on_named_unregister(text);
    return host->service_result;
  }
  // A slot no module should call. Its arguments are unknown, so the call is recorded as an error
  // and nothing is read from the stack.
  template <uint32_t Slot>
  static uint32_t GAUGE_CALL unexpected() {
    const std::string message = "the module called services slot " + std::to_string(Slot) + ", which no gauge uses";
    // The handler comes first and is called even when no host is active. If it is unset or
    // returns, the call is recorded for the active host.
    if (unprovided_slot_handler) unprovided_slot_handler(message.c_str());
    if (Host* host = current_host) {
      host->record(Table, Slot, {});
      host->errors.push_back(message);
    }
    return 0;
  }

  // The shared body of the services that take only the root and change nothing in the host beyond
  // its trace.
  static uint32_t simple(uint32_t slot, StaticElement* root) {
    Host* host = current_host;
    if (!host) return 0;
    host->record(Table, slot, {word(root)});
    return host->service_result;
  }

  // The slot functions receive no arguments that could tell them apart, so each slot gets its own
  // instantiation with the number built in: slots[0] points at unexpected<0>, slots[1] at
  // unexpected<1>, and so on.
  template <uint32_t... Slots>
  static void fill_unexpected(void** slots, std::integer_sequence<uint32_t, Slots...>) {
    ((slots[Slots] = reinterpret_cast<void*>(&unexpected<Slots>)), ...);
  }

  // Every slot is first filled with its error function, then the provided services overwrite
  // theirs; in the opposite order the real services would be lost. The table is written as an
  // array of pointers, so panel_service_slot_count must agree with the layout of PanelServices.
  static PanelServices make() {
    PanelServices table{};
    void** slots = reinterpret_cast<void**>(&table);
    fill_unexpected(slots, std::make_integer_sequence<uint32_t, panel_service_slot_count>{});
    put_provided_services<Services>(table);
    return table;
  }
};

// Shared by all hosts in the process. The tables hold no host state, so two hosts bound to the
// same one are told apart by current_host alone.
PanelServices services_tables[2] = {Services<0>::make(), Services<1>::make()};

// Entry 0x0F of the ImportTable, walked only while the entries lie inside the module.
ImportEntry* services_entry(LoadedModule& module) {
  ImportEntry* entry = module.import_table();
  if (!aligned(entry)) return nullptr;
  // The range test stands before the read of id, so a table without its closing zero id ends the
  // walk at the module's edge instead of reading beyond it.
  for (; module.contains(entry, sizeof *entry) && entry->id != 0; ++entry)
    if (entry->id == panel_services_import_id) return entry;
  return nullptr;
}

}  // namespace

void set_unprovided_slot_handler(UnprovidedSlotHandler handler) { unprovided_slot_handler = handler; }

// Activations nest: if host B is activated while A is active, calls go to B until its activation
// ends, and then to A again. They must therefore end in the reverse order of their creation, as
// local variables do.
HostActivation::HostActivation(Host* host) : previous_(current_host) { current_host = host; }
HostActivation::~HostActivation() { current_host = previous_; }

// Each pointer is checked for alignment and range before it is read through, so the order of the
// checks matters: linkage before its version, the gauge header before its routines. The fail
// helper throws, so no check runs after one that failed.
Host::Host(LoadedModule& module) : module_(module) {
  const std::string name = file_name(module.path());
  const auto fail = [&](const std::string& what) { throw BenchError(name + ": " + what); };
  ModuleLinkage* linkage = module.linkage();
  if (!aligned(linkage) || !module.contains(linkage, sizeof *linkage))
    fail("Linkage lies outside the module or is misaligned");
  if (linkage->version != module_linkage_version)
    fail("Linkage.version is " + std::to_string(linkage->version) + ", expected " +
         std::to_string(module_linkage_version));
  if (!module.executable(reinterpret_cast<const void*>(linkage->module_init)))
    fail("Linkage.module_init does not lie in the module's code");
  if (!module.executable(reinterpret_cast<const void*>(linkage->module_deinit)))
    fail("Linkage.module_deinit does not lie in the module's code");
  // Only the first header in the list is used; a host drives one gauge.
  gauge_ = linkage->gauges[0];
  if (!gauge_) fail("Linkage.gauges lists no gauge header (null)");
  if (!aligned(gauge_) || !module.contains(gauge_, sizeof *gauge_))
    fail("Linkage.gauges[0] does not point at a gauge header inside the module");
  if (gauge_->version != gauge_header_version)
    fail("GaugeHeader.version is " + std::to_string(gauge_->version) + ", expected " +
         std::to_string(gauge_header_version));
  // All seven are checked here because the lifecycle methods call them without a further test.
  const std::pair<const char*, const void*> routines[] = {
      {"gauge_query", reinterpret_cast<const void*>(gauge_->gauge_query)},
      {"gauge_install", reinterpret_cast<const void*>(gauge_->gauge_install)},
      {"gauge_initialize", reinterpret_cast<const void*>(gauge_->gauge_initialize)},
      {"gauge_update", reinterpret_cast<const void*>(gauge_->gauge_update)},
      {"gauge_generate", reinterpret_cast<const void*>(gauge_->gauge_generate)},
      {"gauge_draw", reinterpret_cast<const void*>(gauge_->gauge_draw)},
      {"gauge_kill", reinterpret_cast<const void*>(gauge_->gauge_kill)},
  };
  for (const auto& [routine, address] : routines)
    if (!module.executable(address)) fail(std::string("GaugeHeader.") + routine + " does not lie in the module's code");
  ImportEntry* entry = services_entry(module);
  if (!entry) fail("ImportTable has no entry 0x0F for the panel services");
  // bind() writes to this field, and a write to a read-only page would fault.
  if (!module.writable(&entry->address, sizeof entry->address))
    fail("ImportTable lies in read-only data: the bench cannot write the services address into entry 0x0F");
  bind(0);
}

// Keeps a later service call from reaching a destroyed host.
Host::~Host() {
  if (current_host == this) current_host = nullptr;
}

StaticElement* Host::root() const { return *gauge_->root_var; }

// The mask keeps the index inside the array: 0 and 2 give the first table, 1 and 3 the second.
PanelServices* Host::services_table(int table) { return &services_tables[table & 1]; }

// Relies on the constructor having found the entry, so the lookup is not checked for null again.
void Host::bind(int table) { services_entry(module_)->address = services_table(table); }

void Host::install(uint32_t arg) {
  // Without this the services called by the routine would find no host, record nothing and return
  // 0. The same holds for the other lifecycle methods.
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

void Host::record(int table, uint32_t slot, std::vector<uintptr_t> args, std::string text) {
  const char* name = panel_service_name(slot);
  // At 4096 calls the oldest 2048 are erased and counted, and the new call makes 2049. Dropping
  // half at once means the remaining entries are moved only once in about two thousand calls, not
  // on each one.
  if (trace.size() >= trace_limit) {
    const size_t drop = trace.size() - trace_limit / 2;
    trace.erase(trace.begin(), trace.begin() + static_cast<std::ptrdiff_t>(drop));
    calls_dropped += drop;
  }
  trace.push_back({table, slot, name ? name : "slot " + std::to_string(slot), std::move(args), std::move(text)});
}

void Host::on_list_install(StaticElement* root) {
  // The root is noted even if its host_ref cannot be written, so element_list_installed() holds
  // and GaugeSession::finish() still kills the gauge.
  installed_root_ = root;
  if (aligned(root) && module_.writable(&root->host_ref, sizeof root->host_ref))
    root->host_ref = &host_record_;
  else
    errors.push_back("list_install was given a root whose host_ref does not lie in the module's writable data");
}

void Host::on_list_kill(StaticElement* root) {
  // Killing some other root leaves the installed one in place.
  if (root == installed_root_) installed_root_ = nullptr;
}

void Host::on_mouse_register(MouseRect* list) {
  if (!aligned(list) || !module_.writable(list, sizeof *list))
    errors.push_back("mouse_register was given a mouse list that does not lie in the module's writable data");
  mouse_list_ = list;
}

void Host::on_mouse_unregister(MouseRect* list) {
  if (list == mouse_list_) mouse_list_ = nullptr;
}

// A cell is kept only if it is aligned and writable, because named_value and set_named later go
// straight through the pointer. Registering a name again replaces its cell.
void Host::on_named_register(int32_t* cell, const std::optional<std::string>& name) {
  if (!name)
    errors.push_back("named_var_register was given no name ended within the module");
  else if (!aligned(cell) || !module_.writable(cell, sizeof *cell))
    errors.push_back("named_var_register was given a cell outside the module's writable data");
  else
    named_[*name] = cell;
}

void Host::on_named_unregister(const std::optional<std::string>& name) {
  // A missing name is tested first, so it is never dereferenced; erase returns 0 for a name that
  // is not in the map.
  if (!name || named_.erase(*name) == 0)
    errors.push_back("named_var_unregister of a name never registered: " + name.value_or("(no name)"));
}

std::vector<std::string> Host::named_cells() const {
  std::vector<std::string> names;
  for (const auto& [name, cell] : named_) names.push_back(name);
  return names;
}

// Reads the module's own cell at the time of the call, so it shows what the gauge last wrote
// there.
std::optional<int32_t> Host::named_value(const std::string& name) const {
  auto it = named_.find(name);
  if (it == named_.end()) return std::nullopt;
  return *it->second;
}

void Host::set_named(const std::string& name, int32_t value) {
  auto it = named_.find(name);
  if (it == named_.end()) {
    // The message lists what could have been meant, for example "(registered: a, b)", in the map's
    // sorted order.
    std::string known;
    for (const auto& [n, cell] : named_) known += (known.empty() ? "" : ", ") + n;
    throw BenchError("no named cell \"" + name + "\" is registered" +
                     (known.empty() ? " (the gauge registers none)" : " (registered: " + known + ")"));
  }
  *it->second = value;
}

// The element must have text slots, as GaugeSession tests beforehand. The buffer is made and
// zeroed on the first call and reused later, but its address is written into the element each
// time, which also undoes a change the module made to that pointer.
char* Host::text_buffer(ElementHeader* element) {
  const ElementText text = element_text_slots(element);
  auto& buffer = text_buffers_[element];
  if (!buffer) {
    buffer = std::make_unique<GuardedBuffer>(text.length);
    std::memset(buffer->data(), 0, buffer->length());
  }
  *text.buffer = buffer->data();
  return buffer->data();
}

void Host::write_text(ElementHeader* element, double value, const std::string& where) {
  const ElementText text = element_text_slots(element);
  // An element without a callback keeps whatever text it has, and no buffer is made for it here.
  if (!*text.callback) return;
  char* data = text_buffer(element);
  // Lives until the method returns, so it covers the callback. It needs the buffer that
  // text_buffer() has just ensured is in the map.
  const OverrunTrap trap(*text_buffers_[element], file_name(module_.path()) + ": element " + where +
                                                      ": its string callback wrote past the end of its " +
                                                      std::to_string(text.length) + "-byte text buffer (text_length)");
  (*text.callback)(value);
  // The text ends within the buffer even when the callback left no zero byte in it.
  if (!std::memchr(data, '\0', text.length)) data[text.length - 1] = '\0';
}

}  // namespace bench
