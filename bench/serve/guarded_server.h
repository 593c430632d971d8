#pragma once
// cpp-httplib's server with the connection handling the live view needs against slow or hostile
// clients: a deadline for each request's head and body (a header line every few seconds no
// longer holds a thread for ever), a cap on open connections where a new connection closes the
// one that has waited longest without sending a whole request, a port that a second listener
// cannot share, and the socket of the connection being served, for streams that must notice a
// client going away.
#include <httplib.h>

#include <chrono>
#include <list>
#include <mutex>

namespace bench::serve {

struct ConnectionLimits {
  size_t max_connections = 96;
  // From a request's first byte to its last (line, headers and body).
  std::chrono::milliseconds request_deadline{5000};
  // How long a connection may wait for its next request.
  std::chrono::milliseconds idle_timeout{5000};
  std::chrono::milliseconds write_timeout{5000};
  size_t requests_per_connection = 100;
};

class GuardedServer : public httplib::Server {
 public:
  explicit GuardedServer(const ConnectionLimits& limits = {});
  // The socket of the request the calling thread serves, or -1 outside a request.
  static int current_socket();
  // Ends every connection that is not in the middle of a handler (for a quick stop).
  void close_waiting_connections();

 private:
  enum class Phase { waiting, reading, handling };
  struct Connection {
    int socket = -1;
    Phase phase = Phase::waiting;
    std::chrono::steady_clock::time_point since;
    bool evicted = false;
  };
  using Connections = std::list<Connection>;

  bool process_and_close_socket(socket_t sock) override;
  // Takes the connection in, closing the longest-waiting one if all places are taken; returns
  // the end of the list when every connection is busy in a handler.
  Connections::iterator admit(int socket);
  void set_phase(Connections::iterator c, Phase phase);

  ConnectionLimits limits_;
  std::mutex mutex_;
  Connections connections_;
  size_t counted_ = 0;  // connections not yet told to close
};

}  // namespace bench::serve
