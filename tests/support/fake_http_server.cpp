/*
 * Runs a small HTTP server on one background thread. The constructor binds and listens, then Serve
 * accepts each connection and Answer reads, parses and records the request, calls the handler and
 * sends its reply. The handler runs on the server thread, so state it shares with the test needs
 * its own guard. The destructor sets a flag that Serve checks between connections, so it waits for
 * a connection in progress.
 */
#include "tests/support/fake_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <strings.h>

namespace zalefi::testing {
namespace {

// Also bounds how long an idle Serve takes to notice stopping_.
constexpr int kPollMs = 20;

std::string ReasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 302: return "Found";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

// Reads until the head and Content-Length bytes of body arrived (or 5 s).
std::string ReadRequest(int fd) {
  std::string data;
  char chunk[8192];
  // Counts polls that brought nothing, 5000 / 20 = 250 of them, and does not start again when data
  // arrives.
  for (int idle = 0; idle < 5000 / kPollMs;) {
    const std::size_t head_end = data.find("\r\n\r\n");
    if (head_end != std::string::npos) {
      std::size_t length = 0;
      const std::string head = data.substr(0, head_end);
      // Starts at the break that ends the request line, so that line is not matched as a header.
      for (std::size_t at = head.find("\r\n"); at != std::string::npos;
           at = head.find("\r\n", at + 2)) {
        if (strncasecmp(head.c_str() + at + 2, "content-length:", 15) == 0) {
          // 17 is 2 for the line break plus 15 for "content-length:"; stoul skips the blanks
          // before the number.
          length = std::stoul(head.substr(at + 17));
        }
      }
      // The 4 is the blank line's "\r\n\r\n". Without a Content-Length the request is complete
      // once the head is.
      if (data.size() >= head_end + 4 + length) return data;
    }
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, kPollMs);
    if (ready <= 0) {
      ++idle;
      continue;
    }
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    // The peer closed or the read failed, so the caller gets whatever came, perhaps a partial
    // request.
    if (got <= 0) return data;
    data.append(chunk, static_cast<std::size_t>(got));
  }
  return data;
}

std::string Trimmed(const std::string& text) {
  const std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return std::string();
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// Splits "GET /a?b=1 HTTP/1.1" at its first two spaces into method "GET" and target "/a?b=1".
// Headers keep their order and repeats, and a line without a colon is dropped.
TRecordedRequest ParseRequest(const std::string& data) {
  TRecordedRequest request;
  const std::size_t head_end = data.find("\r\n\r\n");
  const std::string head = data.substr(0, head_end);
  request.body = head_end == std::string::npos ? std::string() : data.substr(head_end + 4);
  const std::size_t line_end = head.find("\r\n");
  const std::string line = head.substr(0, line_end);
  const std::size_t first = line.find(' ');
  const std::size_t second = line.find(' ', first + 1);
  request.method = line.substr(0, first);
  request.target = line.substr(first + 1, second - first - 1);
  // Rests on the line break before the next field. The last field has none after it, so it runs to
  // the end of the head.
  std::size_t at = line_end;
  while (at != std::string::npos && at < head.size()) {
    const std::size_t next = head.find("\r\n", at + 2);
    const std::string field = head.substr(at + 2, next == std::string::npos ? std::string::npos
                                                                            : next - at - 2);
    const std::size_t colon = field.find(':');
    if (colon != std::string::npos) {
      request.headers.emplace_back(field.substr(0, colon), Trimmed(field.substr(colon + 1)));
    }
    at = next;
  }
  return request;
}

// Loops because send may take just part of the bytes. MSG_NOSIGNAL makes a closed connection an
// error here instead of a SIGPIPE that could end the test process.
void SendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace

bool TRecordedRequest::HasHeader(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return true;
  }
  return false;
}

// The first match wins. A missing header and an empty one look alike here; HasHeader tells them
// apart.
std::string TRecordedRequest::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  }
  return std::string();
}

TFakeHttpServer::TFakeHttpServer(THandler handler) : handler_(std::move(handler)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket() failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  // The port in addr is still zero, so the system picks a free one and getsockname writes it back
  // into addr.
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 16) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
    ::close(listen_fd_);
    // A constructor that throws gets no destructor call, so the socket has to be closed before
    // this.
    throw std::runtime_error("fake server could not listen");
  }
  port_ = ntohs(addr.sin_port);
  // Started last, once the socket and port that other code reads are set.
  thread_ = std::thread([this] { Serve(); });
}

TFakeHttpServer::~TFakeHttpServer() {
  stopping_.store(true);
  // Joining before the close keeps Serve from polling a closed descriptor.
  if (thread_.joinable()) thread_.join();
  ::close(listen_fd_);
}

std::string TFakeHttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<TRecordedRequest> TFakeHttpServer::Requests() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return requests_;
}

void TFakeHttpServer::Serve() {
  while (!stopping_.load()) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, kPollMs) <= 0) continue;
    const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    Answer(client);
    ::close(client);
  }
}

void TFakeHttpServer::Answer(int client) {
  const TRecordedRequest request = ParseRequest(ReadRequest(client));
  {
    // Recorded before the reply goes out, so a client that has its answer finds the request in
    // Requests(). The lock ends before the handler runs, so the handler may call Requests() too.
    std::lock_guard<std::mutex> guard(mutex_);
    requests_.push_back(request);
  }
  const TFakeReply reply = handler_(request);
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                     ReasonPhrase(reply.status) + "\r\nConnection: close\r\nContent-Length: " +
                     std::to_string(reply.body.size()) + "\r\n";
  for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
  SendAll(client, head + "\r\n" + reply.body);
}

}  // namespace zalefi::testing
