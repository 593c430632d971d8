#include "bench/serve/guarded_server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "bench/sys/bench_error.h"
#include "bench/sys/printable_text.h"

namespace bench::serve {

namespace {

using Clock = std::chrono::steady_clock;

thread_local int serving_socket = -1;

// Waits for the socket to be ready for `events` until the deadline; false on a timeout or error.
bool wait_for(int socket, short events, Clock::time_point deadline) {
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{.fd = socket, .events = events, .revents = 0};
    const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

std::string address_text(const sockaddr_storage& a) {
  char text[INET6_ADDRSTRLEN] = "";
  if (a.ss_family == AF_INET)
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(a).sin_addr, text, sizeof text);
  else if (a.ss_family == AF_INET6)
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(a).sin6_addr, text, sizeof text);
  return text;
}

int port_of(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
  return 0;
}

// One request's reads, all before a deadline however the bytes trickle in; writes each within
// the write timeout. Reads are buffered: the library reads the head a byte at a time.
class DeadlineStream : public httplib::Stream {
 public:
  DeadlineStream(int socket, Clock::time_point read_deadline, std::chrono::milliseconds write_timeout)
      : socket_(socket), read_deadline_(read_deadline), write_timeout_(write_timeout) {}

  bool is_readable() const override { return start_ < end_ || ready_to_read(); }
  bool is_writable() const override { return wait_for(socket_, POLLOUT, Clock::now() + write_timeout_); }

  ssize_t read(char* ptr, size_t size) override {
    if (start_ == end_) {
      if (!ready_to_read()) return -1;
      ssize_t n;
      do n = ::recv(socket_, buffer_, sizeof buffer_, 0);
      while (n < 0 && errno == EINTR);
      if (n <= 0) return n;
      start_ = 0;
      end_ = static_cast<size_t>(n);
    }
    const size_t taken = std::min(size, end_ - start_);
    std::memcpy(ptr, buffer_ + start_, taken);
    start_ += taken;
    return static_cast<ssize_t>(taken);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    ssize_t n;
    do n = ::send(socket_, ptr, size, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { endpoint(::getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { endpoint(::getsockname, ip, port); }
  socket_t socket() const override { return socket_; }
  // Whether a read found the deadline passed: the connection is not to be trusted with another request.
  bool timed_out() const { return timed_out_; }

 private:
  void endpoint(int (*name_of)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
    sockaddr_storage a{};
    socklen_t length = sizeof a;
    if (name_of(socket_, reinterpret_cast<sockaddr*>(&a), &length) != 0) return;
    ip = address_text(a);
    port = port_of(a);
  }

  bool ready_to_read() const {
    if (wait_for(socket_, POLLIN, read_deadline_)) return true;
    timed_out_ = true;
    return false;
  }

  int socket_;
  Clock::time_point read_deadline_;
  std::chrono::milliseconds write_timeout_;
  char buffer_[4096];
  size_t start_ = 0, end_ = 0;
  mutable bool timed_out_ = false;
};

// The answer to a connection beyond the cap, sent without waiting: the client learns why.
constexpr char too_many[] =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 24\r\n"
    "Connection: close\r\n\r\ntoo many connections now\n";

}  // namespace

bool is_loopback(const std::string& address) {
  in_addr v4{};
  if (::inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  return address == "::1" || address == "localhost";
}

PortReservation::PortReservation(const std::string& address, int port) {
  const auto refuse = [&](int error) {
    release();
    throw BenchError("cannot listen on " + address + " port " + std::to_string(port) + ": " +
                     (error == EADDRINUSE ? "the port is in use" : std::strerror(error)));
  };
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  // An address that does not resolve is left for the server to refuse, with its own words.
  if (::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) return;
  const std::unique_ptr<addrinfo, void (*)(addrinfo*)> addresses(found, ::freeaddrinfo);
  socket_ = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
  if (socket_ < 0) refuse(errno);
  // As the server sets it: a port whose old connections linger may be taken again.
  const int yes = 1;
  ::setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (::bind(socket_, found->ai_addr, found->ai_addrlen) != 0 || ::listen(socket_, 1) != 0) refuse(errno);
}

PortReservation::~PortReservation() { release(); }

void PortReservation::release() {
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
}

const httplib::Headers& page_policy_headers() {
  static const httplib::Headers headers{
      {"Content-Security-Policy",
       "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
       "base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
      {"X-Frame-Options", "DENY"},
  };
  return headers;
}

GuardedServer& GuardedServer::set_default_headers(httplib::Headers headers) {
  for (const auto& [name, value] : page_policy_headers()) {
    headers.erase(name);
    headers.emplace(name, value);
  }
  httplib::Server::set_default_headers(std::move(headers));
  return *this;
}

httplib::ContentProviderWithoutLength guarded_stream(httplib::ContentProviderWithoutLength provider) {
  return [provider = std::move(provider)](size_t offset, httplib::DataSink& sink) {
    std::string reason;
    try {
      return provider(offset, sink);
    } catch (const std::exception& e) {
      reason = printable_text(e.what());
    } catch (...) {
      reason = "an unknown fault";
    }
    std::fprintf(stderr, "gauge-bench serve: a viewer's stream ended: %s\n", reason.c_str());
    // printable_text leaves no line end in the reason, so it is one data line.
    const std::string event = "event: fault\ndata: " + reason + "\n\n";
    if (sink.is_writable()) sink.write(event.data(), event.size());
    return false;
  };
}

GuardedServer::GuardedServer(const ConnectionLimits& limits) : limits_(limits) {
  set_default_headers({});
  // The library's default sets SO_REUSEPORT, which lets a second server take the same port and
  // share its connections; SO_REUSEADDR alone allows a restart while old connections linger.
  set_socket_options([](socket_t sock) {
    const int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  new_task_queue = [this] { return new httplib::ThreadPool(limits_.max_connections + 8); };
}

int GuardedServer::current_socket() { return serving_socket; }

GuardedServer::Connections::iterator GuardedServer::admit(int socket) {
  std::lock_guard lock(mutex_);
  if (counted_ >= limits_.max_connections) {
    // The connection that has waited longest for its request, or sent it slowest.
    auto oldest = connections_.end();
    for (auto c = connections_.begin(); c != connections_.end(); ++c)
      if (!c->evicted && c->phase != Phase::handling && (oldest == connections_.end() || c->since < oldest->since))
        oldest = c;
    if (oldest == connections_.end()) return connections_.end();
    oldest->evicted = true;
    --counted_;
    ::shutdown(oldest->socket, SHUT_RDWR);  // its thread sees the end and closes it
  }
  ++counted_;
  return connections_.insert(connections_.end(),
                             Connection{.socket = socket, .phase = Phase::waiting, .since = Clock::now()});
}

void GuardedServer::set_phase(Connections::iterator c, Phase phase) {
  std::lock_guard lock(mutex_);
  c->phase = phase;
  c->since = Clock::now();
}

void GuardedServer::close_waiting_connections() {
  std::lock_guard lock(mutex_);
  for (Connection& c : connections_)
    if (c.phase != Phase::handling) ::shutdown(c.socket, SHUT_RDWR);
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
  const auto connection = admit(sock);
  if (connection == connections_.end()) {
    [[maybe_unused]] const ssize_t sent = ::send(sock, too_many, sizeof too_many - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return false;
  }
  bool served = true;
  for (size_t count = limits_.requests_per_connection; count > 0 && svr_sock_ != INVALID_SOCKET; --count) {
    if (!wait_for(sock, POLLIN, Clock::now() + limits_.idle_timeout)) break;
    set_phase(connection, Phase::reading);
    DeadlineStream stream(sock, Clock::now() + limits_.request_deadline, limits_.write_timeout);
    bool closed = false;
    serving_socket = sock;
    try {
      served = process_request(stream, count == 1, closed,
                               [&](httplib::Request&) { set_phase(connection, Phase::handling); });
    } catch (const std::exception& e) {
      // A fault while writing an answer (a stream's provider threw past its own guard) ends this
      // connection, never the server.
      std::fprintf(stderr, "gauge-bench serve: a connection ended: %s\n", printable_text(e.what()).c_str());
      served = false;
    } catch (...) {
      std::fprintf(stderr, "gauge-bench serve: a connection ended: an unknown fault\n");
      served = false;
    }
    serving_socket = -1;
    set_phase(connection, Phase::waiting);
    if (!served || closed || stream.timed_out()) break;
  }
  {
    std::lock_guard lock(mutex_);
    if (!connection->evicted) --counted_;
    connections_.erase(connection);
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return served;
}

}  // namespace bench::serve
