// gauge-host: runs one gauge module for the bench in a process of its own, so that the module's
// code never runs inside the bench. It loads the module with the platform's loader, binds the
// bench's services, walks and installs the gauge, and answers the bench's requests on standard
// input and output (host_protocol.h) until it is told to kill the gauge or its input ends.
//
//   gauge-host [--timeout-ms N] [--install-arg N] [--name NAME] MODULE
//   gauge-host --check [--timeout-ms N] [--name NAME] MODULE
//
// MODULE is the file to load; natively the bench passes /proc/self/fd/N, a sealed copy of the
// bytes it checked.
// NAME is how messages name the module (by default MODULE). --check runs the calling contract's
// checks on the module instead (contract_run.h), reports them and ends.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "panel/string_element.h"

#include "bench/file/element_tree.h"
#include "bench/host/gauge_session.h"
#include "bench/runner/contract_run.h"
#include "bench/runner/fault_report.h"
#include "bench/runner/host_channel.h"
#include "bench/runner/host_protocol.h"
#include "bench/sys/bench_error.h"
#include "bench/sys/file_name.h"

namespace {

using namespace bench;
namespace proto = bench::protocol;
namespace word = bench::protocol::word;

struct Options {
  std::string module;
  std::string name;
  uint32_t timeout_ms = static_cast<uint32_t>(bench::protocol::call_time_limit.count());
  uint32_t install_arg = 0;
  bool check = false;
};

// Says on standard error what is wrong with the arguments; false.
bool refused(const char* problem, const std::string& word) {
  std::fprintf(stderr, "gauge-host: %s%s%s\n", problem, word.empty() ? "" : " ", word.c_str());
  return false;
}

bool parse_options(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    namespace option = proto::option;
    const bool has_value = i + 1 < argc;
    if (a == option::timeout_ms && has_value) {
      const auto v = proto::whole_number(argv[++i], 1, 3600000);
      if (!v) return refused("--timeout-ms takes 1 to 3600000, not", argv[i]);
      options.timeout_ms = static_cast<uint32_t>(*v);
    } else if (a == option::install_arg && has_value) {
      const auto v = proto::whole_number(argv[++i], 0, UINT32_MAX);
      if (!v) return refused("--install-arg takes 0 to 4294967295, not", argv[i]);
      options.install_arg = static_cast<uint32_t>(*v);
    } else if (a == option::check) {
      options.check = true;
    } else if (a == option::name && has_value) {
      options.name = argv[++i];
    } else if (options.module.empty() && !a.empty() && a[0] != '-') {
      options.module = std::string(a);
    } else {
      return refused(a.starts_with("-") ? "unknown option, or one without its value:" : "unexpected argument",
                     std::string(a));
    }
  }
  if (options.name.empty()) options.name = options.module;
  return !options.module.empty() || refused("MODULE is missing", "");
}

// Appends one line: the word, then each of the other words after a space.
void add_line(std::string& out, std::string_view first, std::initializer_list<std::string> rest = {}) {
  out += first;
  for (const std::string& w : rest) {
    out += ' ';
    out += w;
  }
  out += '\n';
}

std::string line(std::string_view first, std::initializer_list<std::string> rest = {}) {
  std::string out;
  add_line(out, first, rest);
  return out;
}

// Service errors not yet reported, each as one "error" line; the host's list is emptied.
void add_errors(std::string& out, Host& host) {
  for (const std::string& e : host.errors) add_line(out, word::error, {proto::hex_bytes(e)});
  host.errors.clear();
}

void add_cells(std::string& out, Host& host) {
  for (const std::string& cell : host.named_cells())
    if (const auto value = host.named_value(cell))
      add_line(out, word::cell, {proto::hex_bytes(cell), std::to_string(*value)});
}

std::string hello(GaugeSession& session) {
  std::string out;
  add_line(out, word::gauge, {proto::hex_bytes(session.gauge_name())});
  for (size_t i = 0; i < session.elements().size(); ++i) {
    const ElementNode& node = session.elements()[i];
    add_line(out, word::element, {std::to_string(i), std::to_string(node.element->kind), proto::hex_bytes(node.path)});
  }
  for (const std::string& cell : session.host().named_cells()) add_line(out, word::cell, {proto::hex_bytes(cell)});
  add_errors(out, session.host());
  add_line(out, word::ready);
  return out;
}

std::string step_report(GaugeSession& session) {
  const SampledValues& values = session.values();
  std::string out;
  for (size_t i = 0; i < session.elements().size(); ++i) {
    add_line(out, word::flags, {std::to_string(i), proto::flags_word(session.elements()[i].element->image_flags)});
  }
  for (size_t i = 0; i < session.elements().size(); ++i) {
    const ElementNode& node = session.elements()[i];
    const auto variables = element_variables(node.element);
    for (size_t j = 0; j < variables.size(); ++j) {
      const auto it = values.by_variable.find(variables[j].variable);
      if (it == values.by_variable.end()) continue;
      add_line(out, word::value,
               {std::to_string(i), std::to_string(j), proto::double_bits(it->second.sampled),
                proto::double_bits(it->second.shown)});
    }
    if (const ElementText text = element_text_slots(node.element))
      add_line(out, word::text, {std::to_string(i), proto::hex_bytes(text.bytes())});
  }
  add_cells(out, session.host());
  add_errors(out, session.host());
  add_line(out, word::done);
  return out;
}

int serve(GaugeSession& session) {
  while (const auto request = host_channel::read_line()) {
    const auto w = proto::words(*request);
    if (w.empty()) continue;
    if (w[0] == word::set && w.size() == 3) {
      const auto token = proto::whole_number(w[1], INT32_MIN, INT32_MAX);
      const auto value = proto::double_from_bits(w[2]);
      if (token && value) {
        session.variables[static_cast<int32_t>(*token)] = *value;
        continue;
      }
    } else if (w[0] == word::clear && w.size() == 1) {
      session.variables.clear();
      continue;
    } else if (w[0] == word::named && w.size() == 3) {
      const auto name = proto::bytes_from_hex(w[1]);
      const auto value = proto::whole_number(w[2], INT32_MIN, INT32_MAX);
      if (name && value) {
        try {
          session.host().set_named(*name, static_cast<int32_t>(*value));
          host_channel::write_all(line(word::done));
        } catch (const BenchError& e) {
          host_channel::write_all(line(word::fail, {proto::hex_bytes(e.what())}));
        }
        continue;
      }
    } else if (w[0] == word::step && w.size() == 1) {
      try {
        const fault_report::Armed watched;
        session.step();
      } catch (const std::exception& e) {
        // The session refused what the module did (a service it called, say): the step's
        // message ends the bench's command.
        host_channel::write_all(line(word::fail, {proto::hex_bytes(e.what())}));
        return 1;
      }
      if (!host_channel::write_all(step_report(session))) return 1;
      continue;
    } else if (w[0] == word::kill && w.size() == 1) {
      return 0;
    }
    host_channel::write_all(
        line(word::fail, {proto::hex_bytes("the gauge host does not understand \"" + *request + "\"")}));
    return 2;
  }
  return 0;
}

std::string module_name;  // for the message of a call the host ends at

void on_unprovided_slot(const char* message) { fault_report::refuse((module_name + ": " + message + ",").c_str()); }

}  // namespace

constexpr const char* usage = "usage: gauge-host [--check] [--timeout-ms N] [--install-arg N] [--name NAME] MODULE";

int main(int argc, char** argv) {
  host_channel::open();
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    host_channel::write_all(
        std::string(usage) +
        "\nLoads the gauge module MODULE and runs it for gauge-bench, which starts this program and\n"
        "speaks its line protocol on standard input and output; not meant to be run by hand.\n");
    return 0;
  }
  Options options;
  if (!parse_options(argc, argv, options)) {
    std::fprintf(stderr, "gauge-host: %s\n", usage);
    host_channel::write_all(line(word::fail, {proto::hex_bytes(usage)}));
    return 2;
  }
  fault_report::install(options.timeout_ms);
  if (options.check) return contract::run_contract_checks(options.name, options.module);
  module_name = file_name(options.name);
  set_unprovided_slot_handler(on_unprovided_slot);
  std::unique_ptr<GaugeSession> session;
  try {
    const fault_report::Armed watched;
    session = std::make_unique<GaugeSession>(options.name, options.install_arg,
                                             options.module == options.name ? std::string() : options.module);
  } catch (const std::exception& e) {
    host_channel::write_all(line(word::fail, {proto::hex_bytes(e.what())}));
    return 1;
  }
  if (!host_channel::write_all(hello(*session))) return 1;
  const int status = serve(*session);
  try {
    const fault_report::Armed watched;
    session->finish();
  } catch (const std::exception& e) {
    host_channel::write_all(line(word::fail, {proto::hex_bytes(e.what())}));
    return 1;
  }
  std::string out;
  add_errors(out, session->host());
  add_line(out, word::bye);
  host_channel::write_all(out);
  const fault_report::Armed watched;
  session.reset();  // the module is unloaded
  return status;
}
