#include "bench/serve/live_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <poll.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "bench/serve/base64.h"
#include "bench/serve/guarded_server.h"
#include "bench/serve/page_assets.h"
#include "bench/serve/request_parameters.h"
#include "bench/sys/bench_error.h"
#include "bench/sys/printable_text.h"
#include "bench/view/command_values.h"

namespace bench::serve {

namespace {

using json = nlohmann::json;

constexpr auto ping_interval = std::chrono::seconds(10);

// A number as JSON: finite ones as numbers, the others as the strings JavaScript's Number() reads.
json value_json(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  return v;
}

// An address of this machine's loopback network, where only local programs reach the view.
// The name part of a Host header, lower case, if the rest is nothing or a port: "127.0.0.1:8098"
// gives "127.0.0.1", "[::1]" gives "[::1]"; "127.0.0.1.evil.example" stays itself.
std::optional<std::string> host_name(const std::string& header) {
  std::string name = header;
  const size_t colon = header.rfind(':');
  if (colon != std::string::npos && header.find(']', colon) == std::string::npos) {
    const std::string port = header.substr(colon + 1);
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    name = header.substr(0, colon);
  }
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name;
}

// The page and what it loads, which any page may link to; everything else tells the gauges'
// state or changes it, and only the page's own origin may ask.
bool is_page_asset(const httplib::Request& req) { return req.method == "GET" && find_page_asset(req.path) != nullptr; }

// A change accepted: its number, which the frames that show it carry as their "change".
void changed(httplib::Response& res, uint64_t change) { reply_json(res, json{{"change", change}}); }

}  // namespace

class LiveServer::Routes {
 public:
  explicit Routes(LiveViewSlot& slot) : slot_(slot) {}

  void install(httplib::Server& server) {
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      return check_origin(req, res) ? httplib::Server::HandlerResponse::Unhandled
                                    : httplib::Server::HandlerResponse::Handled;
    });
    server.set_error_handler([](const httplib::Request& req, httplib::Response& res) { explain_error(req, res); });
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr) { reply(res, 500, "internal error"); });
    server.Get(R"(/(live\.css|live\.js|edit\.css|edit\.js|icon\.svg|favicon\.ico)?)",
               [](const httplib::Request& req, httplib::Response& res) {
                 const PageAsset* asset = find_page_asset(req.path);
                 res.set_content(std::string(asset->body), std::string(asset->content_type) + "; charset=utf-8");
                 res.set_header("Cache-Control", "no-store");
               });
    server.Get("/controls.json", guarded([this](const httplib::Request&, httplib::Response& res) {
                 const LiveViewSlot::Held held = slot_.held();
                 json controls = controls_json(*held.view);
                 controls["generation"] = held.generation;
                 reply_json(res, controls);
               }));
    server.Get("/state.json", guarded([this](const httplib::Request&, httplib::Response& res) {
                 const LiveViewSlot::Held held = slot_.held();
                 reply_json(res, state_json(held.view->state(), held.generation));
               }));
    server.Get("/stats.json", guarded([this](const httplib::Request&, httplib::Response& res) {
                 json gauges = json::array();
                 for (const DrawingTimes& t : slot_.current()->state().times)
                   gauges.push_back({{"frames", t.frames},
                                     {"drawing_seconds", t.drawing_seconds},
                                     {"encoding_seconds", t.encoding_seconds}});
                 reply_json(res, json{{"gauges", gauges}});
               }));
    server.Get(R"(/frame/(\d{1,9})\.png)", guarded([this](const httplib::Request& req, httplib::Response& res) {
                 const size_t gauge = std::stoul(req.matches[1]);
                 const GaugeFrame f = slot_.current()->whole_frame(gauge);
                 res.set_content(*f.png, "image/png");
                 res.set_header("Cache-Control", "no-store");
                 res.set_header("X-Frame-Version", std::to_string(f.version));
                 res.set_header("X-Frame-Change", std::to_string(f.change));
               }));
    server.Get(R"(/window/(\d{1,9})/background\.png)",
               guarded([this](const httplib::Request& req, httplib::Response& res) {
                 const Parameters p(req, {"night"});
                 const size_t window = std::stoul(req.matches[1]);
                 const auto panel = slot_.current();
                 if (window >= panel->windows().size())
                   throw RequestError(404, "no window " + std::to_string(window) + " (the view has " +
                                               std::to_string(panel->windows().size()) + ")");
                 const bool night = p.has("night") && whole_parameter("night", p.required("night"), 0, 1) == 1;
                 const WindowLayout& layout = panel->windows()[window];
                 res.set_content(*(night ? layout.night_png : layout.day_png), "image/png");
               }));
    server.Get("/events",
               guarded([this](const httplib::Request&, httplib::Response& res) { open_stream(slot_.held(), res); }));
    server.Post("/set", guarded([this](const httplib::Request& req, httplib::Response& res) {
                  set(*slot_.current(), req, res);
                }));
    server.Post(R"(/timeline/(play|pause|seek|step|speed|loop))",
                guarded([this](const httplib::Request& req, httplib::Response& res) {
                  changed(res, timeline_action(*slot_.current(), req.matches[1], req));
                }));
  }

 private:
  // Only the page's own origin may use the view. On loopback the Host header must name this
  // machine exactly (127.0.0.1, localhost or [::1], or the address given to --listen, with or
  // without a port), so that no site reaches the view through a name of its own that resolves
  // here. A browser names the page that asks in Origin and Sec-Fetch-Site: every request but
  // those for the page itself must come from the page, reads included, so that another site can
  // neither follow the frames nor take the viewers' places.
  bool check_origin(const httplib::Request& req, httplib::Response& res) const {
    const std::string host = req.get_header_value("Host");
    if (!allowed_hosts.empty()) {
      const auto name = host_name(host);
      if (!name || std::find(allowed_hosts.begin(), allowed_hosts.end(), *name) == allowed_hosts.end()) {
        reply(res, 400,
              host.empty() ? "a request without a Host is refused" : "Host " + quoted(host) + " is not this machine");
        return false;
      }
    }
    if (is_page_asset(req)) return true;
    const std::string origin = req.get_header_value("Origin");
    if (req.has_header("Origin") && origin != "http://" + host) {
      reply(res, 403, "requests from " + quoted(origin) + " are refused");
      return false;
    }
    const std::string site = req.get_header_value("Sec-Fetch-Site");
    if (req.has_header("Sec-Fetch-Site") && site != "same-origin" && site != "none") {
      reply(res, 403, "requests from another site (" + quoted(site) + ") are refused");
      return false;
    }
    return true;
  }

  uint64_t timeline_action(LivePanel& panel, const std::string& action, const httplib::Request& req) {
    if (action == "seek") {
      const Parameters p(req, {"row"});
      return panel.seek(static_cast<size_t>(whole_parameter("row", p.required("row"), 0, INT32_MAX)));
    }
    if (action == "step") {
      const Parameters p(req, {"by"});
      return panel.step(p.has("by") ? whole_parameter("by", p.required("by"), -1000000, 1000000) : 1);
    }
    if (action == "speed") {
      const Parameters p(req, {"value"});
      return panel.set_speed(number_parameter("value", p.required("value")));
    }
    if (action == "loop") {
      const Parameters p(req, {"on"});
      return panel.set_looping(whole_parameter("on", p.required("on"), 0, 1) == 1);
    }
    if (!req.params.empty()) throw RequestError(400, action + " takes no parameters");
    return action == "play" ? panel.play() : panel.pause();
  }

  // The reason for an error the library gives without one; over-long requests become 400.
  static void explain_error(const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty()) return;
    if (res.status == 413) {
      reply(res, 400, "request body too long (at most " + std::to_string(max_body_bytes) + " bytes)");
    } else if (res.status == 414) {
      reply(res, 400, "URL too long");
    } else if (res.status == 404) {
      reply(res, 404, "not found: " + quoted(req.path));
    } else {
      reply(res, res.status, "malformed request");
    }
  }

  static json token_json(const TokenControl& t) {
    json reading = nullptr;
    if (t.reading.kind == TokenReading::Kind::dial) {
      json marks = json::array();
      for (const auto& [value, label] : t.reading.marks) marks.push_back({value, label});
      reading = {{"kind", "dial"}, {"marks", marks}};
    } else if (t.reading.kind == TokenReading::Kind::readout) {
      reading = {{"kind", "readout"},
                 {"lowest", t.reading.lowest},
                 {"highest", t.reading.highest},
                 {"width", t.reading.width}};
    }
    return {{"token", t.token}, {"label", t.label}, {"unit", t.unit},
            {"low", t.low},     {"high", t.high},   {"reading", reading}};
  }

  json controls_json(const LivePanel& panel) const {
    json gauges = json::array();
    for (size_t g = 0; g < panel.gauge_count(); ++g) {
      const GaugeControls& c = panel.controls(g);
      json tokens = json::array();
      for (const TokenControl& t : c.tokens) tokens.push_back(token_json(t));
      gauges.push_back(
          {{"name", c.gauge_name}, {"width", c.width}, {"height", c.height}, {"tokens", tokens}, {"cells", c.cells}});
    }
    json windows = nullptr;
    json panel_values = nullptr;
    if (!panel.windows().empty()) {
      windows = json::array();
      for (size_t w = 0; w < panel.windows().size(); ++w) {
        const WindowLayout& layout = panel.windows()[w];
        json places = json::array();
        for (const WindowLayout::Place& p : layout.gauges)
          places.push_back({{"gauge", p.gauge},
                            {"line", p.line},
                            {"line_number", p.line_number},
                            {"x", p.x},
                            {"y", p.y},
                            {"width", p.width},
                            {"height", p.height}});
        windows.push_back({{"number", layout.number},
                           {"name", layout.name},
                           {"title", layout.title},
                           {"width", layout.width},
                           {"height", layout.height},
                           {"background", "/window/" + std::to_string(w) + "/background.png"},
                           {"gauges", places}});
      }
    }
    if (panel.is_panel()) {
      // The panel's values: each token once, with the gauges that read it, and its named cells.
      json tokens = json::array();
      for (const PanelToken& t : panel_tokens(panel.all_controls())) {
        json token = token_json(t.control);
        token["readers"] = t.readers;
        tokens.push_back(token);
      }
      std::vector<std::string> cells;
      for (size_t g = 0; g < panel.gauge_count(); ++g)
        for (const std::string& cell : panel.controls(g).cells)
          if (std::find(cells.begin(), cells.end(), cell) == cells.end()) cells.push_back(cell);
      panel_values = {{"tokens", tokens}, {"cells", cells}};
    }
    return {{"gauges", gauges}, {"windows", windows}, {"panel", panel_values}};
  }

  // `generation`: the view's in its slot, which a page compares with the one it was built for.
  static json state_json(const PanelState& s, uint64_t generation) {
    json gauges = json::array();
    for (size_t g = 0; g < s.gauges.size(); ++g) {
      json values = json::object(), cells = json::object();
      for (const auto& [token, v] : s.gauges[g].values) values[std::to_string(token)] = value_json(v);
      for (const auto& [name, v] : s.gauges[g].cells) cells[name] = v;
      gauges.push_back({{"values", values},
                        {"cells", cells},
                        {"night", s.gauges[g].night},
                        {"frame", s.frame_versions[g]},
                        {"stopped", s.gauges[g].stopped.empty() ? json(nullptr) : json(s.gauges[g].stopped)}});
    }
    json timeline = nullptr;
    if (s.timeline.loaded)
      timeline = {{"playing", s.timeline.playing},  {"looping", s.timeline.looping}, {"speed", s.timeline.speed},
                  {"row", s.timeline.row},          {"rows", s.timeline.rows},       {"time", s.timeline.time},
                  {"duration", s.timeline.duration}};
    json notices = json::array();
    for (const Notice& n : s.notices) notices.push_back({{"change", n.change}, {"text", n.text}});
    json panel = nullptr;
    if (s.panel) {
      json values = json::object(), cells = json::object();
      for (const auto& [token, v] : s.panel->values) values[std::to_string(token)] = value_json(v);
      for (const auto& [name, v] : s.panel->cells) cells[name] = v;
      panel = {{"values", values}, {"cells", cells}, {"night", s.panel->night}};
    }
    return {{"change", s.change},   {"gauges", gauges},   {"panel", panel},
            {"timeline", timeline}, {"notices", notices}, {"generation", generation}};
  }

  void set(LivePanel& panel, const httplib::Request& req, httplib::Response& res) {
    const Parameters p(req, {"gauge", "token", "cell", "night", "value"});
    // A panel's values are the panel's: the gauge may be left out.
    std::optional<size_t> gauge;
    if (p.has("gauge") || !panel.is_panel())
      gauge = static_cast<size_t>(whole_parameter("gauge", p.required("gauge"), 0, INT32_MAX));
    const int which = p.has("token") + p.has("cell") + p.has("night");
    if (which != 1) throw RequestError(400, "give exactly one of token, cell and night");
    uint64_t change = 0;
    if (p.has("token")) {
      const int32_t token = static_cast<int32_t>(whole_parameter("token", p.required("token"), INT32_MIN, INT32_MAX));
      change = panel.set_token(gauge, token, number_parameter("value", p.required("value")));
    } else if (p.has("cell")) {
      const int32_t v = static_cast<int32_t>(whole_parameter("value", p.required("value"), INT32_MIN, INT32_MAX));
      const std::string& cell = p.required("cell");
      if (cell.size() > max_parameter_length) throw RequestError(400, "cell: too long");
      change = panel.set_cell(gauge, cell, v);
    } else {
      if (p.has("value")) throw RequestError(400, "night takes no value: night=0 or night=1");
      change = panel.set_night(gauge, whole_parameter("night", p.required("night"), 0, 1) == 1);
    }
    changed(res, change);
  }

  // A frame of a gauge as an event for a viewer that was last sent version `sent`: the patch from
  // the version before (made once per frame, whatever the number of viewers), or for a viewer
  // that is new or fell behind, the rectangle that changed since what it has.
  std::shared_ptr<const std::string> frame_event(const LivePanel& panel, size_t gauge, const GaugeFrame& f,
                                                 uint64_t sent) {
    if (sent + 1 == f.version && f.patch) {
      std::lock_guard lock(cache_mutex_);
      // A view that replaces another numbers its frames from 1 again.
      if (cached_for_ != &panel) frame_events_.clear();
      cached_for_ = &panel;
      if (frame_events_.size() < panel.gauge_count()) frame_events_.resize(panel.gauge_count());
      auto& [version, event] = frame_events_[gauge];
      if (version != f.version || !event) {
        event = std::make_shared<const std::string>(patch_event(gauge, f, f.patch->rect, *f.patch->png));
        version = f.version;
      }
      return event;
    }
    const PixelRect rect = sent == 0 ? PixelRect{0, 0, cairo_image_surface_get_width(f.picture->get()),
                                                 cairo_image_surface_get_height(f.picture->get())}
                                     : panel.changed_since(gauge, sent, f.version);
    return std::make_shared<const std::string>(
        patch_event(gauge, f, rect, rect.empty() ? std::string() : encode_png_rect(f.picture->get(), rect)));
  }

  // Written out rather than through the JSON writer, which would look at every base64 character.
  static std::string patch_event(size_t gauge, const GaugeFrame& f, const PixelRect& r, const std::string& png) {
    return "event: frame\ndata: {\"gauge\":" + std::to_string(gauge) + ",\"version\":" + std::to_string(f.version) +
           ",\"change\":" + std::to_string(f.change) + ",\"x\":" + std::to_string(r.x) +
           ",\"y\":" + std::to_string(r.y) + ",\"width\":" + std::to_string(r.width) +
           ",\"height\":" + std::to_string(r.height) + ",\"png\":\"" + base64(png) + "\"}\n\n";
  }

  // Waits for a change past `seen` or the next ping; false as soon as the viewer has gone (its
  // place is then free at once, not at the next ping that fails).
  bool wait_while_connected(const LivePanel& panel, int socket, uint64_t seen) const {
    constexpr auto look = std::chrono::milliseconds(100);
    const auto ping_due = std::chrono::steady_clock::now() + ping_interval;
    while (std::chrono::steady_clock::now() < ping_due) {
      if (panel.wait_for_change(seen, look) != seen || panel.closed()) return true;
      if (socket < 0) continue;
      pollfd p{.fd = socket, .events = POLLRDHUP, .revents = 0};
      if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) return false;
    }
    return true;
  }

  // The stream follows the view that stands when it opens, and ends when that one is replaced.
  void open_stream(LiveViewSlot::Held held, httplib::Response& res) {
    const std::shared_ptr<LivePanel> view = held.view;
    const uint64_t generation = held.generation;
    const LivePanel& panel = *view;
    if (++viewers_ > max_viewers) {
      --viewers_;
      throw RequestError(503, "too many viewers (at most " + std::to_string(max_viewers) + ")");
    }
    struct Stream {
      uint64_t change = UINT64_MAX;
      std::vector<uint64_t> sent;
    };
    auto stream = std::make_shared<Stream>();
    stream->sent.assign(panel.gauge_count(), 0);
    const int socket = GuardedServer::current_socket();
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream", guarded_stream([this, view, generation, stream, socket](size_t, httplib::DataSink& sink) {
          const LivePanel& panel = *view;
          // A page whose stream ends (its view replaced by an edit) comes back for the new one soon.
          static constexpr char retry[] = "retry: 250\n\n";
          if (stream->change == UINT64_MAX && !sink.write(retry, sizeof retry - 1)) return false;
          if (stream->change != UINT64_MAX && !wait_while_connected(panel, socket, stream->change)) return false;
          if (panel.closed()) {
            // The view was replaced or the server stops: the stream ends whole, and the page asks again.
            sink.done();
            return true;
          }
          const PanelState state = panel.state();
          if (state.change == stream->change) {
            static constexpr char ping[] = ": ping\n\n";
            return sink.write(ping, sizeof ping - 1);
          }
          stream->change = state.change;
          for (size_t g = 0; g < panel.gauge_count(); ++g) {
            const GaugeFrame f = panel.frame(g);
            if (f.version == stream->sent[g]) continue;
            const auto event = frame_event(panel, g, f, stream->sent[g]);
            if (!sink.write(event->data(), event->size())) return false;
            stream->sent[g] = f.version;
          }
          const std::string event = "event: state\ndata: " + json_text(state_json(state, generation)) + "\n\n";
          return sink.write(event.data(), event.size());
        }),
        [this](bool) { --viewers_; });
  }

 public:
  // The names a Host header may give (lower case); empty where any may (listening elsewhere).
  std::vector<std::string> allowed_hosts;

 private:
  LiveViewSlot& slot_;
  std::atomic<int> viewers_{0};
  std::mutex cache_mutex_;
  const LivePanel* cached_for_ = nullptr;
  std::vector<std::pair<uint64_t, std::shared_ptr<const std::string>>> frame_events_;
};

LiveServer::LiveServer(LivePanel& panel)
    : LiveServer(std::make_shared<LiveViewSlot>(std::shared_ptr<LivePanel>(&panel, [](LivePanel*) {}))) {}

LiveServer::LiveServer(std::shared_ptr<LiveViewSlot> slot)
    : slot_(std::move(slot)), server_(std::make_unique<GuardedServer>()), routes_(std::make_unique<Routes>(*slot_)) {
  server_->set_payload_max_length(max_body_bytes);
  server_->set_tcp_nodelay(true);  // an event goes out as it is written, not held for the next
  server_->set_default_headers({{"X-Content-Type-Options", "nosniff"}});
  routes_->install(*server_);
}

LiveServer::~LiveServer() = default;

void LiveServer::add_routes(const std::function<void(httplib::Server&)>& install) { install(*server_); }

int LiveServer::bind(const std::string& address, int port) {
  routes_->allowed_hosts.clear();
  if (is_loopback(address)) {
    routes_->allowed_hosts = {"127.0.0.1", "localhost", "[::1]"};
    routes_->allowed_hosts.push_back(address.find(':') != std::string::npos ? "[" + address + "]" : address);
  }
  errno = 0;
  const int bound = port == 0 ? server_->bind_to_any_port(address) : (server_->bind_to_port(address, port) ? port : -1);
  if (bound <= 0) {
    const int error = errno;
    std::string reason = error == EADDRINUSE ? "the port is in use"
                         : error             ? std::strerror(error)
                                             : "the address is not available";
    throw BenchError("cannot listen on " + address + " port " + std::to_string(port) + ": " + reason);
  }
  return bound;
}

bool LiveServer::run() { return server_->listen_after_bind(); }

void LiveServer::stop() {
  slot_->current()->close();
  server_->stop();
  server_->close_waiting_connections();
}

}  // namespace bench::serve
