#pragma once
// What every route of the live view does with a request: its parameters read, each at most once
// and each one the route knows, by the commands' own number readers; a refusal given as a status
// and a one-line reason.
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>

#include "bench/serve/live_panel.h"
#include "bench/sys/printable_text.h"
#include "bench/view/command_values.h"

namespace bench::serve {

// Client text quoted in a reason: escaped as the bench prints names, and not too long.
inline std::string quoted(const std::string& text) {
  constexpr size_t shown = 64;
  return "\"" + printable_text(text.substr(0, shown)) + (text.size() > shown ? "...\"" : "\"");
}

// The longest number or name a parameter holds.
inline constexpr size_t max_parameter_length = 64;

// A parameter read by the commands' own number readers; their refusal becomes a 400.
template <class Read>
auto read_parameter(const std::string& name, const std::string& text, Read read) {
  if (text.size() > max_parameter_length) throw RequestError(400, name + ": too long");
  try {
    return read();
  } catch (const cli::UsageError& e) {
    throw RequestError(400, printable_text(e.what()));
  }
}

// A number in the whole text, NaN and infinities included ("nan", "inf", "-Infinity").
inline double number_parameter(const std::string& name, const std::string& text) {
  return read_parameter(name, text, [&] { return cli::parse_number(text, name); });
}

inline int64_t whole_parameter(const std::string& name, const std::string& text, int64_t low, int64_t high) {
  return read_parameter(name, text, [&] { return cli::parse_whole(text, name, low, high); });
}

// The request's parameters, each at most once and each one the route knows.
class Parameters {
 public:
  Parameters(const httplib::Request& req, std::initializer_list<const char*> known) {
    for (const auto& param : req.params) {
      // Named, not a structured binding: clang 14, which the fuzz build uses, cannot capture one.
      const std::string& name = param.first;
      const std::string& value = param.second;
      if (std::none_of(known.begin(), known.end(), [&](const char* k) { return name == k; }))
        throw RequestError(400, "unknown parameter " + quoted(name));
      if (values_.count(name)) throw RequestError(400, "parameter " + quoted(name) + " is given twice");
      values_[name] = value;
    }
  }
  bool has(const std::string& name) const { return values_.count(name) != 0; }
  const std::string& required(const std::string& name) const {
    const auto it = values_.find(name);
    if (it == values_.end()) throw RequestError(400, "parameter " + quoted(name) + " is missing");
    return it->second;
  }

 private:
  std::map<std::string, std::string> values_;
};

inline void reply(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text + "\n", "text/plain; charset=utf-8");
}

// A JSON document as the view sends it. Names and texts in it come from modules, panel files and
// gauge hosts, which need not be UTF-8: a byte that is not goes out as U+FFFD, never a failure.
inline std::string json_text(const nlohmann::json& document) {
  return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

inline void reply_json(httplib::Response& res, const nlohmann::json& document) {
  res.set_content(json_text(document), "application/json");
}

// A route's handler whose RequestError becomes the answer.
template <class Handler>
httplib::Server::Handler guarded(Handler handler) {
  return [handler](const httplib::Request& req, httplib::Response& res) {
    try {
      handler(req, res);
    } catch (const RequestError& e) {
      reply(res, e.status, e.what());
    }
  };
}

}  // namespace bench::serve
