// Arbitrary bytes as one connection's input to the server's request reader.
// The reader must answer with a status line or close, within its limits, and
// never hang: the input ends where the bytes end.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "http/http_server.h"
#include "http/responses.h"

namespace {

using namespace zalefi;

// Small limits, so the fuzzer reaches every refusal with short inputs.
http::THttpServerLimits FuzzLimits() {
  http::THttpServerLimits limits;
  limits.header_bytes = 2048;
  limits.body_bytes = 8192;
  limits.bodies_in_memory_bytes = 4096;
  limits.route_body_bytes.Add({"POST", "/small", 16});
  limits.route_body_bytes.Add({"", "/wide/*", 6000});
  limits.idle_timeout = std::chrono::milliseconds(50);
  limits.header_timeout = std::chrono::milliseconds(100);
  limits.request_timeout = std::chrono::milliseconds(200);
  return limits;
}

http::THttpResponse Echo(const http::THttpRequest& request) {
  http::THttpResponse response = http::SendJson(200, "{}");
  response.body = request.method + " " + request.path + "?" + request.query + "\n" + request.body;
  return response;
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string ReadAvailable(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::string answer;
  char chunk[16384];
  for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) {
    answer.append(chunk, static_cast<std::size_t>(n));
  }
  return answer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Everything must fit the socket buffer, as the reader runs after the write.
  if (size > 65536) return 0;
  static const http::THttpServerLimits limits = FuzzLimits();
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  if (!WriteAll(fds[0], data, size)) {
    ::close(fds[0]);
    ::close(fds[1]);
    return 0;
  }
  ::shutdown(fds[0], SHUT_WR);
  http::ServeOneConnection(fds[1], Echo, limits);
  const std::string answer = ReadAvailable(fds[0]);
  ::close(fds[0]);
  if (!answer.empty() && answer.rfind("HTTP/1.1 ", 0) != 0) __builtin_trap();
  return 0;
}
