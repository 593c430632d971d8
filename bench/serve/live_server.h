#pragma once
// The live view's HTTP server: the page, the gauges' controls and state as JSON, each gauge's
// current frame as PNG, the frames and state pushed as server-sent events, and the requests that
// change values and drive the timeline. Malformed requests get 400 or 404 with a short reason.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "bench/serve/live_panel.h"
#include "bench/serve/live_view_slot.h"

namespace httplib {
class Server;
}

namespace bench::serve {

class GuardedServer;

// How many clients may follow the frames at once; each holds one of the server's threads.
inline constexpr int max_viewers = 48;
inline constexpr size_t max_body_bytes = 4096;

class LiveServer {
 public:
  explicit LiveServer(LivePanel& panel);
  // Serves the view the slot holds, whichever that is when a request comes (an edited panel's).
  explicit LiveServer(std::shared_ptr<LiveViewSlot> slot);
  ~LiveServer();
  LiveServer(const LiveServer&) = delete;
  LiveServer& operator=(const LiveServer&) = delete;

  // Adds the routes of another part of the view (its editing's), before bind().
  void add_routes(const std::function<void(httplib::Server&)>& install);
  // Takes the address and port (0: any free one) and returns the port; throws BenchError with
  // a one-line reason when it cannot.
  int bind(const std::string& address, int port);
  // Serves until stop(); returns false if serving failed.
  bool run();
  // Closes the listening socket and the event streams; run() returns once open requests end.
  void stop();

 private:
  class Routes;
  std::shared_ptr<LiveViewSlot> slot_;
  std::unique_ptr<GuardedServer> server_;
  std::unique_ptr<Routes> routes_;
};

}  // namespace bench::serve
