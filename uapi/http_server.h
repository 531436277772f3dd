// The HTTP/1.1 listener: one thread per accepted connection, one request per
// connection, bounded input. The HTTP library stays inside http_server.cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "uapi/http_message.h"

namespace zalefi::uapi {

using THttpHandler = std::function<THttpResponse(const THttpRequest&)>;

struct THttpServerLimits {
  // Request line and header fields together.
  std::uint32_t header_bytes = 16 * 1024;
  // Restores upload whole backup archives, so the default is generous.
  std::uint64_t body_bytes = 256ull * 1024 * 1024;
  // A connection that sends (or accepts) nothing for this long is dropped.
  std::chrono::milliseconds idle_timeout{5000};
  // The request line and headers must arrive within this time in all.
  std::chrono::milliseconds header_timeout{15000};
};

class THttpServer {
 public:
  explicit THttpServer(THttpHandler handler, THttpServerLimits limits = {});
  // Stops and waits, as Stop().
  ~THttpServer();

  THttpServer(const THttpServer&) = delete;
  THttpServer& operator=(const THttpServer&) = delete;

  // Binds 0.0.0.0:port and listens (backlog 5). False when the port is busy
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

}  // namespace zalefi::uapi
