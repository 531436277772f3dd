// Synchronous Beast over Asio. Sockets run in non-blocking mode and every wait
// goes through poll(), so each wait has a deadline and also watches the
// server's stop signal (an eventfd that stays readable once written).
#include "uapi/http_server.h"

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
#include <cstdlib>
#include <list>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "uapi/responses.h"

namespace zalefi::uapi {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using beast::error_code;

namespace {

constexpr int kListenBacklog = 5;
// Drain stops at whichever comes first, this many bytes or kDrainTime, so a client that keeps
// sending cannot hold the connection thread after its answer is out.
constexpr std::size_t kDrainBytes = 1024 * 1024;
constexpr std::chrono::milliseconds kDrainTime{500};
// The accept wait ends at least this often even when nobody connects, so that finished connection
// threads are joined and the stopped flag is looked at again.
constexpr int kAcceptPollMs = 1000;
// Beyond this many open connections new ones wait in the listen backlog, so a
// flood of idle connections cannot exhaust threads.
constexpr std::size_t kMaxConnections = 256;

// TimedOut also covers a deadline that had already passed when the wait began. Stopping can only
// come from a wait that was given a stop descriptor.
enum class TWait { Ready, TimedOut, Stopping, Failed };

// Waits until fd has the events, the timeout passes, or (when stop_fd >= 0)
// the server is stopping.
TWait WaitFor(int fd, short events, std::chrono::milliseconds timeout, int stop_fd) {
  // The deadline is fixed once, so a poll broken off by a signal resumes with the time that is
  // left, not with the full timeout again.
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The remainder is cut to whole milliseconds, so less than 1 ms counts as expired. This check
    // also keeps a negative value away from poll(), which would take it as "wait for ever".
    if (left.count() <= 0) return TWait::TimedOut;
    pollfd fds[2] = {{fd, events, 0}, {stop_fd, POLLIN, 0}};
    const int n = ::poll(fds, stop_fd >= 0 ? 2 : 1, static_cast<int>(left.count()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return TWait::Failed;
    }
    if (n == 0) return TWait::TimedOut;
    // The stop signal is tested first and therefore wins when both descriptors are ready in the
    // same poll.
    if (stop_fd >= 0 && (fds[1].revents & POLLIN)) return TWait::Stopping;
    // A hang-up or socket error counts as Ready too; the caller's next read or write then reports
    // the actual error.
    if (fds[0].revents != 0) return TWait::Ready;
  }
}

bool WouldBlock(const error_code& ec) {
  return ec == net::error::would_block || ec == net::error::try_again;
}

bool IsHttpError(const error_code& ec) {
  // Error categories are compared by address. bad_method serves only to get hold of Beast's HTTP
  // category; any other HTTP error code would do as well.
  return &ec.category() == &http::make_error_code(http::error::bad_method).category();
}

enum class TReadOutcome { Complete, BodyTooLarge, HeaderTooLarge, Malformed, Abandoned };

// The specific codes have to be tested before IsHttpError, because they belong to the same
// category and would otherwise all be answered as malformed. Errors from outside HTTP, such as a
// connection reset, end as Abandoned, which sends no answer.
TReadOutcome ClassifyReadError(const error_code& ec) {
  if (ec == http::error::body_limit) return TReadOutcome::BodyTooLarge;
  if (ec == http::error::header_limit) return TReadOutcome::HeaderTooLarge;
  // A peer that closes early has nobody left to answer.
  if (ec == http::error::end_of_stream || ec == http::error::partial_message) {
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

// Splits the target at its first "?": "/api/receipt/7?width=58" gives the path "/api/receipt/7"
// and the query "width=58". Percent escapes stay as they were sent in both parts.
THttpRequest ToRequest(const http::request<http::string_body>& message) {
  THttpRequest request;
  request.method = std::string(message.method_string());
  const std::string target(message.target());
  const auto question = target.find('?');
  request.path = target.substr(0, question);
  if (question != std::string::npos) request.query = target.substr(question + 1);
  request.body = message.body();
  return request;
}

// Run calls this for a request that was refused while being read, so the handler never sees it.
// Complete and Abandoned do not get here, which leaves Malformed for the default branch.
THttpResponse RefusalResponse(TReadOutcome outcome) {
  switch (outcome) {
    case TReadOutcome::BodyTooLarge:
      return SendError(413, "Request body is too large.");
    case TReadOutcome::HeaderTooLarge:
      return SendError(431, "Request header fields are too large.");
    default:
      return SendError(400, "Malformed request.");
  }
}

// Serves one request on one socket, on the connection's own thread. The handler, limits and stop
// descriptor belong to the server, which joins this thread before it lets go of them.
class TConnectionSession {
 public:
  TConnectionSession(tcp::socket socket, const THttpHandler& handler,
                     const THttpServerLimits& limits, int stop_fd)
      : socket_(std::move(socket)), handler_(handler), limits_(limits), stop_fd_(stop_fd) {
    // Both limits must be in the parser before the first read, since the parser enforces them
    // while bytes come in.
    parser_.header_limit(limits_.header_bytes);
    parser_.body_limit(limits_.body_bytes);
  }

  void Run() {
    error_code ec;
    // Without non-blocking mode a read or write step would block inside the socket call, and
    // neither the deadlines nor the stop signal would be noticed.
    socket_.non_blocking(true, ec);
    if (ec) return;
    const TReadOutcome outcome = ReadRequest();
    // Nothing is written for an abandoned request, and the socket closes when the session object
    // goes away.
    if (outcome == TReadOutcome::Abandoned) return;
    // A HEAD answer carries the headers of the GET answer (Content-Length
    // included) but never its body.
    const bool header_only =
        outcome == TReadOutcome::Complete && parser_.get().method() == http::verb::head;
    const THttpResponse response = outcome == TReadOutcome::Complete
                                       ? Answer(ToRequest(parser_.get()))
                                       : RefusalResponse(outcome);
    WriteResponse(response, header_only);
    // Unread request bytes (a refused body, bytes after the request) would turn
    // our close into a reset that can destroy the answer before the client
    // reads it; end our side, then swallow a bounded amount until the client
    // closes.
    socket_.shutdown(tcp::socket::shutdown_send, ec);
    Drain();
    // This comes after the drain so that the client has had its chance to read the answer. It is
    // reached even when the write was cut short, so the process ends either way.
    if (response.end_process_after) std::_Exit(0);
  }

 private:
  // Turns whatever the handler throws into a 500 answer, so the client still gets a response and
  // the flow in Run continues as usual.
  THttpResponse Answer(const THttpRequest& request) {
    try {
      return handler_(request);
    } catch (const std::exception& e) {
      return SendError(500, e.what());
    } catch (...) {
      return SendError(500, "Unexpected error.");
    }
  }

  // Runs one Beast read step until it completes, waiting for data between
  // steps; the header has a deadline of its own on top of the idle timeout.
  template <class ReadStep>
  TReadOutcome ReadWithDeadlines(ReadStep step, Clock::time_point header_deadline) {
    for (;;) {
      error_code ec;
      step(ec);
      if (!ec) return TReadOutcome::Complete;
      // Only "would block" leads to a wait. The parser and buffer keep what has arrived, so
      // repeating the step carries on where it stopped.
      if (!WouldBlock(ec)) return ClassifyReadError(ec);
      auto timeout = limits_.idle_timeout;
      if (!parser_.is_header_done()) {
        // The shorter limit applies. With the defaults, 12 s after the start only 3 s of the 15 s
        // header time remain, so this wait lasts at most 3 s instead of the idle 5 s.
        timeout = std::min(timeout, std::chrono::duration_cast<std::chrono::milliseconds>(
                                        header_deadline - Clock::now()));
      }
      // A timeout, a stop signal and a failed poll all drop a half-received request without an
      // answer.
      if (WaitFor(socket_.native_handle(), POLLIN, timeout, stop_fd_) != TWait::Ready) {
        return TReadOutcome::Abandoned;
      }
    }
  }

  // Reads in two stages so that an Expect header can be answered between them. The idle timeout
  // applies to both stages, the header deadline only until the header is complete.
  TReadOutcome ReadRequest() {
    const auto header_deadline = Clock::now() + limits_.header_timeout;
    TReadOutcome outcome = ReadWithDeadlines(
        [&](error_code& ec) { http::read_header(socket_, buffer_, parser_, ec); },
        header_deadline);
    if (outcome != TReadOutcome::Complete) return outcome;
    // A client that sent this header may hold its body back until the interim answer arrives, so
    // it has to go out before the body is read.
    if (parser_.get()[http::field::expect] == "100-continue") SendContinue();
    return ReadWithDeadlines([&](error_code& ec) { http::read(socket_, buffer_, parser_, ec); },
                             header_deadline);
  }

  void SendContinue() {
    http::response<http::empty_body> interim{http::status::continue_, 11};
    http::response_serializer<http::empty_body> serializer{interim};
    // The result is not reported. If the write failed, the body read that follows runs into the
    // error or its timeout.
    WriteAll([&](error_code& ec) { http::write(socket_, serializer, ec); });
  }

  void WriteResponse(const THttpResponse& response, bool header_only) {
    http::response<http::string_body> message;
    message.version(11);
    message.result(static_cast<unsigned>(response.status));
    if (!response.content_type.empty()) {
      message.set(http::field::content_type, HeaderSafe(response.content_type));
    }
    for (const auto& [name, value] : response.headers) {
      // insert, unlike set, keeps earlier fields of the same name, so a response can carry a
      // header such as Set-Cookie more than once.
      message.insert(HeaderSafe(name), HeaderSafe(value));
    }
    // 1xx, 204 and 304 answers carry no body by definition.
    const bool bodiless = response.status < 200 || response.status == 204 || response.status == 304;
    if (!bodiless) {
      // Line breaks are converted before prepare_payload, because Content-Length has to count the
      // bytes that are really sent, added CRs included.
      message.body() = response.body_is_text ? TextAsCrLfLines(response.body) : response.body;
      message.prepare_payload();
    }
    http::response_serializer<http::string_body> serializer{message};
    if (header_only) {
      // The serializer holds the full message, so the headers describe the GET body although only
      // the header part is written.
      WriteAll([&](error_code& ec) { http::write_header(socket_, serializer, ec); });
    } else {
      WriteAll([&](error_code& ec) { http::write(socket_, serializer, ec); });
    }
  }

  template <class WriteStep>
  void WriteAll(WriteStep step) {
    // The serializer remembers how far it got, so repeating the step sends only the rest. Success
    // and hard errors both end the loop, and the caller is not told which it was.
    for (;;) {
      error_code ec;
      step(ec);
      if (!WouldBlock(ec)) return;
      // The answer is still delivered while the server stops; only a peer
      // that stops reading cuts it short.
      if (WaitFor(socket_.native_handle(), POLLOUT, limits_.idle_timeout, -1) != TWait::Ready) {
        return;
      }
    }
  }

  void Drain() {
    // One deadline covers the whole drain; incoming data does not extend it. Once it has passed,
    // WaitFor returns TimedOut at once and the loop ends.
    const auto deadline = Clock::now() + kDrainTime;
    std::size_t drained = 0;
    char scratch[16384];
    while (drained < kDrainBytes) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (WaitFor(socket_.native_handle(), POLLIN, left, -1) != TWait::Ready) return;
      error_code ec;
      const std::size_t n = socket_.read_some(net::buffer(scratch), ec);
      // The client closing its side shows up as an error here and is the normal end of the drain.
      // "Would block" reads zero bytes and just leads to another wait.
      if (ec && !WouldBlock(ec)) return;
      drained += n;
    }
  }

  tcp::socket socket_;
  const THttpHandler& handler_;
  const THttpServerLimits& limits_;
  int stop_fd_;
  beast::flat_buffer buffer_;
  http::request_parser<http::string_body> parser_;
};

// Lives on the heap behind a unique_ptr because its thread writes done through a raw pointer, so
// the object must not move or vanish before the thread is joined.
struct TConnection {
  std::thread thread;
  std::atomic<bool> done{false};
};

}  // namespace

struct THttpServer::TImpl {
  TImpl(THttpHandler h, THttpServerLimits l) : handler(std::move(h)), limits(l) {
    stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stop_fd < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  }
  ~TImpl() { ::close(stop_fd); }

  void AcceptLoop();
  void StartConnection(tcp::socket socket);
  void JoinFinishedConnections();
  void JoinAllConnections();

  THttpHandler handler;
  THttpServerLimits limits;
  // Nothing runs this context; sockets and the acceptor need one to be constructed, while their
  // operations here are synchronous.
  net::io_context io;
  std::optional<tcp::acceptor> acceptor;
  int stop_fd = -1;
  std::atomic<bool> listening{false};
  std::atomic<std::uint16_t> bound_port{0};
  // Goes from false to true once and is never reset, so a stopped server cannot listen or serve
  // again.
  std::atomic<bool> stopped{false};

  std::mutex mutex;  // guards serving and the stop hand-shake
  std::condition_variable serve_ended;
  bool serving = false;

  std::list<std::unique_ptr<TConnection>> connections;  // touched only by Serve()
};

void THttpServer::TImpl::AcceptLoop() {
  for (;;) {
    JoinFinishedConnections();
    if (connections.size() >= kMaxConnections) {
      // At the limit only the stop signal is watched. A plain timeout is the usual case and leads
      // back to joining finished threads, so a freed place is noticed after about 20 ms.
      if (WaitFor(stop_fd, POLLIN, std::chrono::milliseconds(20), -1) != TWait::TimedOut) return;
      continue;
    }
    const TWait wait = WaitFor(acceptor->native_handle(), POLLIN,
                               std::chrono::milliseconds(kAcceptPollMs), stop_fd);
    // The flag is tested besides the descriptor, so the loop still ends within one poll period
    // should the write to the eventfd have failed.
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
    // A client may give up between poll and accept. The acceptor is non-blocking, so that case
    // returns an error to skip instead of hanging the loop.
    if (ec) continue;
    StartConnection(std::move(socket));
  }
}

void THttpServer::TImpl::StartConnection(tcp::socket socket) {
  auto connection = std::make_unique<TConnection>();
  TConnection* raw = connection.get();
  try {
    raw->thread = std::thread([this, raw, s = std::move(socket)]() mutable {
      try {
        TConnectionSession(std::move(s), handler, limits, stop_fd).Run();
      } catch (...) {
        // A failing connection must never take the process down.
      }
      // Set as the thread's last act, so joining a connection marked done hardly waits.
      raw->done = true;
    });
  } catch (const std::system_error&) {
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

// Runs after the accept loop has ended, when no new entries can appear, and waits until each
// request still in progress is finished.
void THttpServer::TImpl::JoinAllConnections() {
  for (auto& connection : connections) connection->thread.join();
  connections.clear();
}

THttpServer::THttpServer(THttpHandler handler, THttpServerLimits limits)
    : impl_(std::make_unique<TImpl>(std::move(handler), limits)) {}

THttpServer::~THttpServer() {
  // Stop comes first so that Serve has finished with the acceptor. What is left to close is a
  // listener that was opened but never served.
  Stop();
  error_code ec;
  if (impl_->acceptor) impl_->acceptor->close(ec);
}

bool THttpServer::Listen(std::uint16_t port) {
  std::lock_guard<std::mutex> guard(impl_->mutex);
  if (impl_->stopped || impl_->serving) return false;
  error_code ec;
  // An earlier listener is closed before the new one is opened, so asking for the same port again
  // does not collide with ourselves.
  if (impl_->acceptor) impl_->acceptor->close(ec);
  impl_->acceptor.emplace(impl_->io);
  tcp::acceptor& acceptor = *impl_->acceptor;
  acceptor.open(tcp::v4(), ec);
  // Allows binding while connections of a previous run still linger in TIME_WAIT, for instance
  // right after a restart.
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
  // The port is asked from the socket, because with port 0 the system picks it during bind.
  impl_->bound_port = acceptor.local_endpoint(ec).port();
  impl_->listening = true;
  return true;
}

void THttpServer::Serve() {
  bool accept_connections = false;
  {
    std::lock_guard<std::mutex> guard(impl_->mutex);
    if (!impl_->acceptor || impl_->serving) return;
    // stopped is read and serving is set under one lock. Either Stop sees serving and waits, or
    // Serve sees stopped and skips the accept loop; there is no gap in between.
    accept_connections = !impl_->stopped;
    impl_->serving = accept_connections;
  }
  if (accept_connections) impl_->AcceptLoop();
  error_code ec;
  // Closing the listener before joining keeps new clients from queueing while running requests
  // finish. No lock is held, since Listen refuses as long as the server is serving or stopped.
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
  // Waits for serving to become false, which needs all connection threads joined. A handler
  // calling this would wait for its own thread and never return. Repeated calls skip the signal
  // but still wait.
  impl_->serve_ended.wait(lock, [this] { return !impl_->serving; });
}

bool THttpServer::IsListening() const { return impl_->listening; }

bool THttpServer::IsStopped() const { return impl_->stopped; }

std::uint16_t THttpServer::BoundPort() const { return impl_->bound_port; }

}  // namespace zalefi::uapi
