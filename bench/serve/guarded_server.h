#pragma once
// cpp-httplib's server with the connection handling the live view needs against slow or hostile
// clients: a deadline for each request's head and body (a header line every few seconds no
// longer holds a thread for ever), a cap on open connections where a new connection closes the
// one that has waited longest without sending a whole request, a port that a second listener
// cannot share, and the socket of the connection being served, for streams that must notice a
// client going away. Every response says that no other page may frame it and that its page runs
// only its own scripts and styles (page_policy_headers).
#include <httplib.h>

#include <chrono>
#include <list>
#include <mutex>
#include <string>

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

// The headers every response carries: no page may frame it (Content-Security-Policy's
// frame-ancestors, and X-Frame-Options for older browsers), and a page may run only the scripts
// and styles it is served with, show its own pictures and data: pictures, and talk to its own
// origin alone.
const httplib::Headers& page_policy_headers();

// Whether a listening address reaches this machine alone: 127.0.0.0/8, ::1 or localhost.
bool is_loopback(const std::string& address);

// A socket listening on the address and port, held while the live view starts its gauge hosts,
// so that a port another program holds is found at once, not after every host has started.
// Throws BenchError ("cannot listen on ADDR port N: the port is in use") when it cannot listen.
class PortReservation {
 public:
  PortReservation(const std::string& address, int port);
  ~PortReservation();
  PortReservation(const PortReservation&) = delete;
  PortReservation& operator=(const PortReservation&) = delete;
  // Lets the port go, for the server to take.
  void release();

 private:
  int socket_ = -1;
};

// An event stream's content provider whose fault ends that stream alone: the client is sent
// "event: fault" with the reason as its one data line, where the connection still takes it, and
// the server goes on serving everyone else.
httplib::ContentProviderWithoutLength guarded_stream(httplib::ContentProviderWithoutLength provider);

class GuardedServer : public httplib::Server {
 public:
  explicit GuardedServer(const ConnectionLimits& limits = {});
  // httplib's default headers, with page_policy_headers() in place of any of the same name.
  GuardedServer& set_default_headers(httplib::Headers headers);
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
