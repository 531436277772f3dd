/*
 * Runs test HTTP exchanges over blocking IPv4 sockets to the loopback. HttpGet and HttpPost fill
 * in HttpRequest, which builds the text and hands it to HttpRaw to connect, send, read and parse;
 * THeldConnection spreads the same steps over separate calls. An answer ends when the server
 * closes, not when its Content-Length is reached, so a connection kept open makes a read last its
 * full timeout. That is why HttpRequest asks for Connection: close.
 */
#include "tests/support/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <strings.h>

namespace zalefi::testing {

namespace {

// Owns one descriptor, so early returns and throws still close it. Copies are banned because a
// second owner would close the same number again, perhaps after it was reused.
class TSocket {
 public:
  TSocket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    // A throwing constructor skips the destructor, so -1 never reaches close().
    if (fd_ < 0) throw std::runtime_error("socket() failed");
  }
  ~TSocket() { ::close(fd_); }
  TSocket(const TSocket&) = delete;
  TSocket& operator=(const TSocket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // The kernel expects port and address in network byte order.
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// Loops because send() may take only part of the bytes. MSG_NOSIGNAL turns a write to a closed
// connection into an error return instead of a SIGPIPE that would end the test process.
void SendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the server may refuse early; read what it answered
    sent += static_cast<std::size_t>(n);
  }
}

// The deadline is set once for the whole answer, so a server trickling bytes cannot extend it.
// Close, timeout and error all return what arrived so far.
std::string ReceiveUntilClosed(int fd, std::chrono::milliseconds timeout) {
  std::string received;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char chunk[16384];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Must stop here: a negative timeout would make poll() wait forever.
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    received.append(chunk, static_cast<std::size_t>(n));
  }
  return received;
}

std::string TrimBlanks(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// The body of a chunked answer, joined; what is there so far when it breaks off.
std::string Dechunked(const std::string& coded, bool& complete) {
  // For "4\r\nWiki\r\n0\r\n\r\n" the first size is 4, the data starts at 3 and the next size line
  // at 3 + 4 + 2 = 9. There the size is 0, at moves to 12, and the final "\r\n" makes the body
  // complete.
  std::string body;
  complete = false;
  std::size_t at = 0;
  for (;;) {
    const auto line_end = coded.find("\r\n", at);
    if (line_end == std::string::npos) return body;
    // Parsing stops at the first character that is not a hex digit, so "1a;x" gives 26 and an
    // extension after the size is ignored.
    const std::size_t size = std::strtoull(coded.c_str() + at, nullptr, 16);
    at = line_end + 2;
    if (size == 0) {
      complete = coded.compare(at, 2, "\r\n") == 0;
      return body;
    }
    // The chunk or its closing line break has not fully arrived: keep the part that did and leave
    // complete false.
    if (at + size + 2 > coded.size()) return body + coded.substr(at);
    body.append(coded, at, size);
    at += size + 2;
  }
}

// Without a blank line after the headers, only raw is filled and status stays 0, so a test can
// still inspect a broken answer.
THttpResult ParseAnswer(std::string raw) {
  THttpResult result;
  result.raw = std::move(raw);
  const auto header_end = result.raw.find("\r\n\r\n");
  if (header_end == std::string::npos) return result;
  const std::string head = result.raw.substr(0, header_end);
  std::size_t line_start = 0;
  bool first = true;
  while (line_start <= head.size()) {
    auto line_end = head.find("\r\n", line_start);
    if (line_end == std::string::npos) line_end = head.size();
    const std::string line = head.substr(line_start, line_end - line_start);
    if (first) {
      const auto space = line.find(' ');
      // In "HTTP/1.1 404 Not Found" the first space is at 8; atoi reads from 9 and stops at the
      // next space, giving 404.
      if (space != std::string::npos) result.status = std::atoi(line.c_str() + space + 1);
      first = false;
    } else if (const auto colon = line.find(':'); colon != std::string::npos) {
      result.headers.emplace_back(line.substr(0, colon), TrimBlanks(line.substr(colon + 1)));
    }
    line_start = line_end + 2;
  }
  result.body = result.raw.substr(header_end + 4);
  if (result.HasHeader("Content-Length")) {
    const auto length = std::stoull(result.Header("Content-Length"));
    // Only ever shortens. With a length of 10 and 6 bytes received, the body keeps its 6 bytes, so
    // a cut-off answer stays visible.
    if (length < result.body.size()) result.body.resize(length);
  }
  if (strcasecmp(result.Header("Transfer-Encoding").c_str(), "chunked") == 0) {
    result.body = Dechunked(result.body, result.chunked_complete);
  }
  return result;
}

}  // namespace

bool THttpResult::HasHeader(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return true;
  }
  return false;
}

// The first match wins. A missing header and an empty one both give an empty string; HasHeader
// tells them apart.
std::string THttpResult::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  }
  return {};
}

THttpResult HttpRaw(std::uint16_t port, const std::string& bytes,
                    std::chrono::milliseconds timeout) {
  TSocket socket;
  const sockaddr_in addr = Loopback(port);
  // A refused connection gives an empty result with status 0 rather than an exception.
  if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    return {};
  }
  SendAll(socket.fd(), bytes);
  return ParseAnswer(ReceiveUntilClosed(socket.fd(), timeout));
}

THttpResult HttpRequest(std::uint16_t port, const std::string& method, const std::string& target,
                        const std::string& body, const std::string& content_type,
                        const std::vector<std::pair<std::string, std::string>>& extra_headers,
                        std::chrono::milliseconds timeout) {
  std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                        std::to_string(port) + "\r\nConnection: close\r\n";
  if (!content_type.empty()) request += "Content-Type: " + content_type + "\r\n";
  for (const auto& [name, value] : extra_headers) request += name + ": " + value + "\r\n";
  // POST and PUT state a length even for an empty body, so the server knows that nothing follows.
  if (!body.empty() || method == "POST" || method == "PUT") {
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  request += "\r\n" + body;
  return HttpRaw(port, request, timeout);
}

THttpResult HttpGet(std::uint16_t port, const std::string& target) {
  return HttpRequest(port, "GET", target);
}

THttpResult HttpPost(std::uint16_t port, const std::string& target, const std::string& body,
                     const std::string& content_type) {
  return HttpRequest(port, "POST", target, body, content_type);
}

THeldConnection::THeldConnection(std::uint16_t port, const std::string& from)
    : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  if (fd_ < 0) throw std::runtime_error("socket() failed");
  sockaddr_in source{};
  source.sin_family = AF_INET;
  // Binding before connect() sets the address the server sees as its peer; the port stays 0 so
  // that the system picks one. An unusable address leaves connected_ false, and the destructor
  // still closes the descriptor.
  if (::inet_pton(AF_INET, from.c_str(), &source.sin_addr) != 1 ||
      ::bind(fd_, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0) {
    return;
  }
  const sockaddr_in addr = Loopback(port);
  connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
}

THeldConnection::~THeldConnection() { ::close(fd_); }

// True means the kernel accepted all the bytes, not that the server has read them.
bool THeldConnection::Send(const std::string& bytes) {
  if (!connected_) return false;
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Bytes read by a call that timed out are not kept for the next one, which would parse only what
// came later.
THttpResult THeldConnection::Receive(std::chrono::milliseconds timeout) {
  return ParseAnswer(ReceiveUntilClosed(fd_, timeout));
}

std::uint16_t FindFreePort() {
  TSocket socket;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Port 0 lets the kernel choose; getsockname() then reads the choice back. The socket closes on
  // return, which releases the port for the caller.
  addr.sin_port = 0;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(socket.fd(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    throw std::runtime_error("bind() failed");
  }
  socklen_t length = sizeof addr;
  ::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&addr), &length);
  return ntohs(addr.sin_port);
}

}  // namespace zalefi::testing
