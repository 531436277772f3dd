// The HTTP/1.1 listener: one thread per accepted connection, one request per
// connection, bounded input. The HTTP library stays inside http_server.cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "http/body_limits.h"
#include "http/http_message.h"

namespace zalefi::http {

using THttpHandler = std::function<THttpResponse(const THttpRequest&)>;

struct THttpServerLimits {
  // Request line and header fields together.
  std::uint32_t header_bytes = 16 * 1024;
  // The body limit of each route, known once the request line is read; a body
  // announced beyond it is answered 413 before any of it is read.
  TBodyLimitTable route_body_bytes;
  // No body is ever larger than this, whatever the route.
  std::uint64_t body_bytes = kArchiveBodyBytes;
  // Request bodies held in memory at once over all connections; a body that
  // would go beyond it is answered 503.
  std::uint64_t bodies_in_memory_bytes = 512 * kMiB;
  // A connection that sends (or accepts) nothing for this long is dropped.
  std::chrono::milliseconds idle_timeout{5000};
  // The request line and headers must arrive within this time in all.
  std::chrono::milliseconds header_timeout{15000};
  // The whole request must arrive within this time, or a large body must keep
  // coming at body_bytes_per_second beyond it: each body byte received extends
  // the deadline by its share, so a trickle cannot hold a connection.
  std::chrono::milliseconds request_timeout{30000};
  std::uint64_t body_bytes_per_second = 64 * 1024;
  // Open connections from one client address; more are answered 503, so one
  // device cannot take every connection.
  std::size_t connections_per_address = 32;
};

class THttpServer {
 public:
  explicit THttpServer(THttpHandler handler, THttpServerLimits limits = {});
  // Stops and waits, as Stop().
  ~THttpServer();

  THttpServer(const THttpServer&) = delete;
  THttpServer& operator=(const THttpServer&) = delete;

  // Binds 0.0.0.0:port and listens (with the system's largest backlog). False when the port is busy
  // or binding is refused; may be called again with another port.
  bool Listen(std::uint16_t port);
  // Accepts connections until Stop(); returns at once when not listening or
  // already stopped. Waits for every connection thread before it returns.
  void Serve();
  // Safe from any thread but a request handler's: ends Serve() and waits
  // until it has wound down.
  // Later calls to Listen() fail and Serve() returns at once.
  void Stop();

  bool IsListening() const;
  bool IsStopped() const;
  // The port of the last successful Listen(); differs from the one asked for
  // only when that was 0 (any free port).
  std::uint16_t BoundPort() const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};

// Serves one request on an already connected stream socket, on the calling
// thread, exactly as a connection of THttpServer is served, then closes the
// socket. The fuzz targets drive the request reader through it.
void ServeOneConnection(int socket_fd, const THttpHandler& handler,
                        const THttpServerLimits& limits);

}  // namespace zalefi::http
