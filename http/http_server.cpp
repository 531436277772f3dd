// Synchronous Beast over Asio. Sockets run in non-blocking mode and every wait
// goes through poll(), so each wait has a deadline and also watches the
// server's stop signal (an eventfd that stays readable once written).
#include "http/http_server.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "http/gzip.h"
#include "http/responses.h"

namespace zalefi::http {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace beast_http = boost::beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using beast::error_code;

namespace {

// Bursts of clients must queue in the kernel instead of being dropped and
// retried a second later.
constexpr int kListenBacklog = net::socket_base::max_listen_connections;
constexpr std::size_t kDrainBytes = 1024 * 1024;
constexpr std::chrono::milliseconds kDrainTime{500};
// A connection refused at once has sent little; this is enough to take it in.
constexpr std::chrono::milliseconds kRefusalDrainTime{100};
constexpr int kAcceptPollMs = 1000;
// Beyond this many open connections new ones wait in the listen backlog, so a
// flood of idle connections cannot exhaust threads.
constexpr std::size_t kMaxConnections = 256;

enum class TWait { Ready, TimedOut, Stopping, Failed };

// Waits until fd has the events, the timeout passes, or (when stop_fd >= 0)
// the server is stopping.
TWait WaitFor(int fd, short events, std::chrono::milliseconds timeout, int stop_fd) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return TWait::TimedOut;
    pollfd fds[2] = {{fd, events, 0}, {stop_fd, POLLIN, 0}};
    const int n = ::poll(fds, stop_fd >= 0 ? 2 : 1, static_cast<int>(left.count()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return TWait::Failed;
    }
    if (n == 0) return TWait::TimedOut;
    if (stop_fd >= 0 && (fds[1].revents & POLLIN)) return TWait::Stopping;
    if (fds[0].revents != 0) return TWait::Ready;
  }
}

bool WouldBlock(const error_code& ec) {
  return ec == net::error::would_block || ec == net::error::try_again;
}

bool IsHttpError(const error_code& ec) {
  return &ec.category() == &beast_http::make_error_code(beast_http::error::bad_method).category();
}

enum class TReadOutcome { Complete, BodyTooLarge, HeaderTooLarge, Malformed, Busy, Abandoned };

TReadOutcome ClassifyReadError(const error_code& ec) {
  if (ec == beast_http::error::body_limit) return TReadOutcome::BodyTooLarge;
  if (ec == beast_http::error::header_limit) return TReadOutcome::HeaderTooLarge;
  // A peer that closes early has nobody left to answer.
  if (ec == beast_http::error::end_of_stream || ec == beast_http::error::partial_message) {
    return TReadOutcome::Abandoned;
  }
  if (IsHttpError(ec)) return TReadOutcome::Malformed;
  return TReadOutcome::Abandoned;
}

// Removes CR, LF and NUL so a header value can never start a new header line.
std::string HeaderSafe(std::string text) {
  text.erase(std::remove_if(text.begin(), text.end(),
                            [](char c) { return c == '\r' || c == '\n' || c == '\0'; }),
             text.end());
  return text;
}

// Takes the body over rather than copying it.
THttpRequest ToRequest(beast_http::request<beast_http::string_body>& message, std::string client_address) {
  THttpRequest request;
  request.client_address = std::move(client_address);
  request.method = std::string(message.method_string());
  const std::string target(message.target());
  const auto question = target.find('?');
  request.path = target.substr(0, question);
  if (question != std::string::npos) request.query = target.substr(question + 1);
  request.body = std::move(message.body());
  for (const auto& field : message) {
    request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  return request;
}

THttpResponse RefusalResponse(TReadOutcome outcome) {
  switch (outcome) {
    case TReadOutcome::BodyTooLarge:
      return SendError(413, "Request body is too large.");
    case TReadOutcome::HeaderTooLarge:
      return SendError(431, "Request header fields are too large.");
    case TReadOutcome::Busy:
      return SendError(503, "The server is busy, please try again.");
    default:
      return SendError(400, "Malformed request.");
  }
}

class TConnectionSession {
 public:
  TConnectionSession(tcp::socket socket, const THttpHandler& handler,
                     const THttpServerLimits& limits, int stop_fd, TBodyMemory& body_memory)
      : socket_(std::move(socket)),
        handler_(handler),
        limits_(limits),
        stop_fd_(stop_fd),
        body_reservation_(body_memory) {
    parser_.header_limit(limits_.header_bytes);
    parser_.body_limit(limits_.body_bytes);
  }

  // Answers 503 without reading the request.
  void Refuse() {
    error_code ec;
    socket_.non_blocking(true, ec);
    if (ec) return;
    WriteResponse(RefusalResponse(TReadOutcome::Busy), false, false);
    socket_.shutdown(tcp::socket::shutdown_send, ec);
    Drain(kRefusalDrainTime);
  }

  void Run() {
    error_code ec;
    socket_.non_blocking(true, ec);
    if (ec) return;
    started_ = Clock::now();
    const TReadOutcome outcome = ReadRequest();
    if (outcome == TReadOutcome::Abandoned) return;
    // A HEAD answer carries the headers of the GET answer (Content-Length
    // included) but never its body.
    const bool header_only =
        outcome == TReadOutcome::Complete && parser_.get().method() == beast_http::verb::head;
    const bool gzip_ok = outcome == TReadOutcome::Complete &&
                         AcceptsGzip(std::string(parser_.get()[beast_http::field::accept_encoding]));
    const THttpResponse response = outcome == TReadOutcome::Complete
                                       ? Answer(ToRequest(parser_.get(), PeerAddress()))
                                       : RefusalResponse(outcome);
    WriteResponse(response, header_only, gzip_ok);
    body_reservation_.Release();
    // Unread request bytes (a refused body, bytes after the request) would turn
    // our close into a reset that can destroy the answer before the client
    // reads it; end our side, then swallow a bounded amount until the client
    // closes.
    socket_.shutdown(tcp::socket::shutdown_send, ec);
    Drain(kDrainTime);
    if (response.after_sent) response.after_sent();
  }

 private:
  std::string PeerAddress() const {
    error_code ec;
    const auto endpoint = socket_.remote_endpoint(ec);
    return ec ? std::string() : endpoint.address().to_string();
  }

  THttpResponse Answer(const THttpRequest& request) {
    try {
      return handler_(request);
    } catch (const std::exception& e) {
      return SendError(500, e.what());
    } catch (...) {
      return SendError(500, "Unexpected error.");
    }
  }

  static std::chrono::milliseconds Until(Clock::time_point deadline) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  }

  // The whole request's deadline, moved on by each body byte's share of the
  // least acceptable rate: a large body may take longer than request_timeout
  // only while it keeps coming.
  Clock::time_point RequestDeadline() const {
    const std::uint64_t rate = limits_.body_bytes_per_second;
    const std::uint64_t received = parser_.get().body().size();
    const std::uint64_t earned_ms =
        rate == 0 ? 0 : received / rate * 1000 + received % rate * 1000 / rate;
    return started_ + limits_.request_timeout + std::chrono::milliseconds(earned_ms);
  }

  // Runs one Beast read step until it completes, waiting for data between
  // steps, within the idle timeout and the header and request deadlines. A
  // body's memory is reserved as it grows (a chunked body has no length to
  // reserve up front).
  template <class ReadStep>
  TReadOutcome ReadWithDeadlines(ReadStep step, Clock::time_point header_deadline) {
    for (;;) {
      error_code ec;
      step(ec);
      if (!body_reservation_.GrowTo(parser_.get().body().capacity())) return TReadOutcome::Busy;
      if (!ec) return TReadOutcome::Complete;
      if (!WouldBlock(ec)) return ClassifyReadError(ec);
      auto timeout = std::min(limits_.idle_timeout, Until(RequestDeadline()));
      if (!parser_.is_header_done()) timeout = std::min(timeout, Until(header_deadline));
      if (WaitFor(socket_.native_handle(), POLLIN, timeout, stop_fd_) != TWait::Ready) {
        return TReadOutcome::Abandoned;
      }
    }
  }

  // The route's limit, and the memory for a body of announced length, are
  // settled from the request line and headers before any body byte is read.
  TReadOutcome AdmitBody() {
    const auto& message = parser_.get();
    const auto method = message.method_string();
    const auto target = message.target();
    const std::uint64_t limit = std::min(
        limits_.body_bytes, limits_.route_body_bytes.For({method.data(), method.size()},
                                                         {target.data(), target.size()}));
    const auto length = parser_.content_length();
    if (length && *length > limit) return TReadOutcome::BodyTooLarge;
    parser_.body_limit(limit);
    if (!body_reservation_.GrowTo(length.value_or(0))) return TReadOutcome::Busy;
    return TReadOutcome::Complete;
  }

  TReadOutcome ReadRequest() {
    const auto header_deadline = started_ + limits_.header_timeout;
    TReadOutcome outcome = ReadWithDeadlines(
        [&](error_code& ec) { beast_http::read_header(socket_, buffer_, parser_, ec); },
        header_deadline);
    if (outcome == TReadOutcome::Complete) outcome = AdmitBody();
    if (outcome != TReadOutcome::Complete) return outcome;
    if (parser_.get()[beast_http::field::expect] == "100-continue") SendContinue();
    return ReadWithDeadlines([&](error_code& ec) { beast_http::read(socket_, buffer_, parser_, ec); },
                             header_deadline);
  }

  void SendContinue() {
    beast_http::response<beast_http::empty_body> interim{beast_http::status::continue_, 11};
    beast_http::response_serializer<beast_http::empty_body> serializer{interim};
    WriteAll([&](error_code& ec) { beast_http::write(socket_, serializer, ec); });
  }

  // Headers every answer carries, and whether its body goes out compressed:
  // JSON and text over kGzipMinBytes, when the client accepts gzip and the
  // answer is not encoded already. Vary tells caches the body depends on it.
  template <class Message>
  bool SetHeaders(Message& message, const THttpResponse& response, bool large, bool gzip_ok) {
    message.version(11);
    message.result(static_cast<unsigned>(response.status));
    if (!response.content_type.empty()) {
      message.set(beast_http::field::content_type, HeaderSafe(response.content_type));
    }
    for (const auto& [name, value] : response.headers) {
      message.insert(HeaderSafe(name), HeaderSafe(value));
    }
    const bool encoded = !HeaderValue(response.headers, "Content-Encoding").empty();
    if (encoded || !large || !IsCompressibleType(response.content_type)) return false;
    if (HeaderValue(response.headers, "Vary").empty()) {
      message.set(beast_http::field::vary, "Accept-Encoding");
    }
    if (gzip_ok) message.set(beast_http::field::content_encoding, "gzip");
    return gzip_ok;
  }

  void WriteResponse(const THttpResponse& response, bool header_only, bool gzip_ok) {
    // 1xx, 204 and 304 answers carry no body by definition.
    const bool bodiless = response.status < 200 || response.status == 204 || response.status == 304;
    if (response.body_writer && !bodiless) {
      WriteStreamed(response, header_only, gzip_ok);
      return;
    }
    if (response.shared_body && !bodiless && WriteShared(response, header_only, gzip_ok)) return;
    beast_http::response<beast_http::string_body> message;
    std::string body;
    if (!bodiless) {
      if (response.shared_body) {
        body = *response.shared_body;
      } else {
        body = response.body_is_text ? TextAsCrLfLines(response.body) : response.body;
      }
    }
    if (SetHeaders(message, response, body.size() >= kGzipMinBytes, gzip_ok)) {
      body = GzipBytes(body);
    }
    if (!bodiless) {
      message.body() = std::move(body);
      message.prepare_payload();
    }
    beast_http::response_serializer<beast_http::string_body> serializer{message};
    if (header_only) {
      WriteAll([&](error_code& ec) { beast_http::write_header(socket_, serializer, ec); });
    } else {
      WriteAll([&](error_code& ec) { beast_http::write(socket_, serializer, ec); });
    }
  }

  // Shared bytes go out without a copy; false (nothing written) when they
  // would have to be compressed first.
  bool WriteShared(const THttpResponse& response, bool header_only, bool gzip_ok) {
    const std::string& bytes = *response.shared_body;
    beast_http::response<beast_http::empty_body> message;
    if (SetHeaders(message, response, bytes.size() >= kGzipMinBytes, gzip_ok)) return false;
    message.content_length(bytes.size());
    beast_http::response_serializer<beast_http::empty_body> serializer{message};
    if (WriteAll([&](error_code& ec) { beast_http::write_header(socket_, serializer, ec); }) &&
        !header_only) {
      WriteBytes(bytes);
    }
    return true;
  }

  // A body made while it is sent, in chunks of the chunked transfer coding.
  // Its size is unknown beforehand, so it counts as large for compression.
  void WriteStreamed(const THttpResponse& response, bool header_only, bool gzip_ok) {
    beast_http::response<beast_http::empty_body> message;
    const bool compress = SetHeaders(message, response, true, gzip_ok);
    message.chunked(true);
    beast_http::response_serializer<beast_http::empty_body> serializer{message};
    if (!WriteAll([&](error_code& ec) { beast_http::write_header(socket_, serializer, ec); }) ||
        header_only) {
      return;
    }
    TCrLfLines lines;
    std::optional<TGzipStream> gzip;
    if (compress) gzip.emplace();
    const auto send = [&](std::string_view piece, bool last) {
      std::string text;
      if (response.body_is_text) {
        lines.Feed(piece, text);
        if (last) lines.Finish(text);
      } else {
        text.assign(piece);
      }
      std::string out;
      if (gzip) {
        gzip->Feed(text, out);
        if (last) gzip->Finish(out);
      } else {
        out = std::move(text);
      }
      if (!out.empty() && !WriteChunk(out)) throw TBodyAborted();
    };
    try {
      response.body_writer([&](std::string_view piece) { send(piece, false); });
      send({}, true);
    } catch (...) {
      // Cut short (the client left, or the store failed part-way): without
      // the last chunk the client sees an incomplete answer, never a whole one.
      return;
    }
    WriteBytes("0\r\n\r\n");
  }

  bool WriteChunk(const std::string& data) {
    char size[24];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return WriteBytes(size) && WriteBytes(data) && WriteBytes("\r\n");
  }

  bool WriteBytes(std::string_view data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
      error_code ec;
      sent += socket_.write_some(net::buffer(data.data() + sent, data.size() - sent), ec);
      if (!ec) continue;
      if (!WouldBlock(ec)) return false;
      if (WaitFor(socket_.native_handle(), POLLOUT, limits_.idle_timeout, -1) != TWait::Ready) {
        return false;
      }
    }
    return true;
  }

  template <class WriteStep>
  bool WriteAll(WriteStep step) {
    for (;;) {
      error_code ec;
      step(ec);
      if (!WouldBlock(ec)) return !ec;
      // The answer is still delivered while the server stops; only a peer
      // that stops reading cuts it short.
      if (WaitFor(socket_.native_handle(), POLLOUT, limits_.idle_timeout, -1) != TWait::Ready) {
        return false;
      }
    }
  }

  void Drain(std::chrono::milliseconds drain_time) {
    const auto deadline = Clock::now() + drain_time;
    std::size_t drained = 0;
    char scratch[16384];
    while (drained < kDrainBytes) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (WaitFor(socket_.native_handle(), POLLIN, left, -1) != TWait::Ready) return;
      error_code ec;
      const std::size_t n = socket_.read_some(net::buffer(scratch), ec);
      if (ec && !WouldBlock(ec)) return;
      drained += n;
    }
  }

  tcp::socket socket_;
  const THttpHandler& handler_;
  const THttpServerLimits& limits_;
  int stop_fd_;
  TBodyReservation body_reservation_;
  Clock::time_point started_;
  beast::flat_buffer buffer_;
  beast_http::request_parser<beast_http::string_body> parser_;
};

struct TConnection {
  std::thread thread;
  std::atomic<bool> done{false};
};

}  // namespace

struct THttpServer::TImpl {
  TImpl(THttpHandler h, THttpServerLimits l)
      : handler(std::move(h)), limits(std::move(l)), body_memory(limits.bodies_in_memory_bytes) {
    stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stop_fd < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  }
  ~TImpl() { ::close(stop_fd); }

  void AcceptLoop();
  void StartConnection(tcp::socket socket);
  // Counts the connection against its address; false when the address has
  // its share of connections open already.
  bool OpenFrom(const net::ip::address& address);
  void ClosedFrom(const net::ip::address& address);
  void JoinFinishedConnections();
  void JoinAllConnections();

  THttpHandler handler;
  THttpServerLimits limits;
  TBodyMemory body_memory;
  net::io_context io;
  std::optional<tcp::acceptor> acceptor;
  int stop_fd = -1;
  std::atomic<bool> listening{false};
  std::atomic<std::uint16_t> bound_port{0};
  std::atomic<bool> stopped{false};

  std::mutex mutex;  // guards serving and the stop hand-shake
  std::condition_variable serve_ended;
  bool serving = false;

  std::list<std::unique_ptr<TConnection>> connections;  // touched only by Serve()

  std::mutex address_mutex;  // guards open_per_address
  std::map<net::ip::address, std::size_t> open_per_address;
};

void THttpServer::TImpl::AcceptLoop() {
  for (;;) {
    JoinFinishedConnections();
    if (connections.size() >= kMaxConnections) {
      if (WaitFor(stop_fd, POLLIN, std::chrono::milliseconds(20), -1) != TWait::TimedOut) return;
      continue;
    }
    const TWait wait = WaitFor(acceptor->native_handle(), POLLIN,
                               std::chrono::milliseconds(kAcceptPollMs), stop_fd);
    if (wait == TWait::Stopping || wait == TWait::Failed || stopped) return;
    if (wait == TWait::TimedOut) continue;
    tcp::socket socket(io);
    error_code ec;
    acceptor->accept(socket, ec);
    if (ec == net::error::no_descriptors || ec == net::error::no_buffer_space ||
        ec == net::error::no_memory) {
      // Out of resources: give running connections a moment to finish.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    if (ec) continue;
    StartConnection(std::move(socket));
  }
}

bool THttpServer::TImpl::OpenFrom(const net::ip::address& address) {
  std::lock_guard<std::mutex> guard(address_mutex);
  std::size_t& open = open_per_address[address];
  if (open >= limits.connections_per_address) {
    if (open == 0) open_per_address.erase(address);
    return false;
  }
  ++open;
  return true;
}

void THttpServer::TImpl::ClosedFrom(const net::ip::address& address) {
  std::lock_guard<std::mutex> guard(address_mutex);
  const auto it = open_per_address.find(address);
  if (it != open_per_address.end() && --it->second == 0) open_per_address.erase(it);
}

void THttpServer::TImpl::StartConnection(tcp::socket socket) {
  error_code ec;
  const net::ip::address address = socket.remote_endpoint(ec).address();
  if (ec) return;  // the peer is gone already
  const bool admitted = OpenFrom(address);
  auto connection = std::make_unique<TConnection>();
  TConnection* raw = connection.get();
  try {
    raw->thread = std::thread([this, raw, admitted, address, s = std::move(socket)]() mutable {
      try {
        TConnectionSession session(std::move(s), handler, limits, stop_fd, body_memory);
        if (admitted) {
          session.Run();
        } else {
          session.Refuse();
        }
      } catch (...) {
        // A failing connection must never take the process down.
      }
      if (admitted) ClosedFrom(address);
      raw->done = true;
    });
  } catch (const std::system_error&) {
    if (admitted) ClosedFrom(address);
    return;  // no thread to be had; the socket closes with the lambda
  }
  connections.push_back(std::move(connection));
}

void THttpServer::TImpl::JoinFinishedConnections() {
  for (auto it = connections.begin(); it != connections.end();) {
    if ((*it)->done) {
      (*it)->thread.join();
      it = connections.erase(it);
    } else {
      ++it;
    }
  }
}

void THttpServer::TImpl::JoinAllConnections() {
  for (auto& connection : connections) connection->thread.join();
  connections.clear();
}

THttpServer::THttpServer(THttpHandler handler, THttpServerLimits limits)
    : impl_(std::make_unique<TImpl>(std::move(handler), std::move(limits))) {}

THttpServer::~THttpServer() {
  Stop();
  error_code ec;
  if (impl_->acceptor) impl_->acceptor->close(ec);
}

bool THttpServer::Listen(std::uint16_t port) {
  std::lock_guard<std::mutex> guard(impl_->mutex);
  if (impl_->stopped || impl_->serving) return false;
  error_code ec;
  if (impl_->acceptor) impl_->acceptor->close(ec);
  impl_->acceptor.emplace(impl_->io);
  tcp::acceptor& acceptor = *impl_->acceptor;
  acceptor.open(tcp::v4(), ec);
  if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(tcp::endpoint(net::ip::address_v4::any(), port), ec);
  if (!ec) acceptor.listen(kListenBacklog, ec);
  if (!ec) acceptor.non_blocking(true, ec);
  if (ec) {
    error_code ignored;
    acceptor.close(ignored);
    impl_->acceptor.reset();
    return false;
  }
  impl_->bound_port = acceptor.local_endpoint(ec).port();
  impl_->listening = true;
  return true;
}

void THttpServer::Serve() {
  bool accept_connections = false;
  {
    std::lock_guard<std::mutex> guard(impl_->mutex);
    if (!impl_->acceptor || impl_->serving) return;
    accept_connections = !impl_->stopped;
    impl_->serving = accept_connections;
  }
  if (accept_connections) impl_->AcceptLoop();
  error_code ec;
  impl_->acceptor->close(ec);
  impl_->listening = false;
  impl_->JoinAllConnections();
  {
    std::lock_guard<std::mutex> guard(impl_->mutex);
    impl_->serving = false;
    impl_->acceptor.reset();
  }
  impl_->serve_ended.notify_all();
}

void THttpServer::Stop() {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  if (!impl_->stopped) {
    impl_->stopped = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(impl_->stop_fd, &one, sizeof one);
  }
  impl_->serve_ended.wait(lock, [this] { return !impl_->serving; });
}

void ServeOneConnection(int socket_fd, const THttpHandler& handler,
                        const THttpServerLimits& limits) {
  net::io_context io;
  tcp::socket socket(io);
  error_code ec;
  socket.assign(tcp::v4(), socket_fd, ec);
  if (ec) {
    ::close(socket_fd);
    return;
  }
  TBodyMemory body_memory(limits.bodies_in_memory_bytes);
  TConnectionSession(std::move(socket), handler, limits, -1, body_memory).Run();
}

bool THttpServer::IsListening() const { return impl_->listening; }

bool THttpServer::IsStopped() const { return impl_->stopped; }

std::uint16_t THttpServer::BoundPort() const { return impl_->bound_port; }

}  // namespace zalefi::http
