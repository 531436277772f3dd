// A tiny blocking HTTP/1.1 client over plain sockets for tests: sends one
// request to 127.0.0.1, reads until the server closes, and splits the answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zalefi::testing {

struct THttpResult {
  int status = 0;  // 0 when no status line arrived
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // per Content-Length when present, chunks joined, else the rest
  bool chunked_complete = false;  // a chunked body ended with its last chunk
  std::string raw;   // every byte received

  bool HasHeader(const std::string& name) const;  // case-insensitive name
  std::string Header(const std::string& name) const;
};

// Sends the bytes as they are and reads the answer.
THttpResult HttpRaw(std::uint16_t port, const std::string& bytes,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10));

THttpResult HttpRequest(std::uint16_t port, const std::string& method, const std::string& target,
                        const std::string& body = std::string(),
                        const std::string& content_type = std::string(),
                        const std::vector<std::pair<std::string, std::string>>& extra_headers = {},
                        std::chrono::milliseconds timeout = std::chrono::seconds(10));

THttpResult HttpGet(std::uint16_t port, const std::string& target);
THttpResult HttpPost(std::uint16_t port, const std::string& target, const std::string& body,
                     const std::string& content_type = "application/json");

// A connection held open for tests of slow or many clients. The source
// address is any of 127.0.0.0/8, so tests can play several client devices.
class THeldConnection {
 public:
  THeldConnection(std::uint16_t port, const std::string& from = "127.0.0.1");
  ~THeldConnection();
  THeldConnection(const THeldConnection&) = delete;
  THeldConnection& operator=(const THeldConnection&) = delete;

  bool connected() const { return connected_; }
  // False once the server has closed the connection (or it never opened).
  bool Send(const std::string& bytes);
  // Everything received until the server closes or the timeout passes.
  THttpResult Receive(std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// A TCP port on which nothing listened a moment ago.
std::uint16_t FindFreePort();

}  // namespace zalefi::testing
