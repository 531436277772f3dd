// A fake outside service on the loopback for suite tests: answers each
// request with a handler and records what arrived (method, target, headers,
// body). One request per connection, served one at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zalefi::testing {

struct TRecordedRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  bool HasHeader(const std::string& name) const;  // case-insensitive name
  std::string Header(const std::string& name) const;
};

struct TFakeReply {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

class TFakeHttpServer {
 public:
  using THandler = std::function<TFakeReply(const TRecordedRequest&)>;

  // Listens on 127.0.0.1 on a free port before it returns.
  explicit TFakeHttpServer(THandler handler);
  ~TFakeHttpServer();
  TFakeHttpServer(const TFakeHttpServer&) = delete;
  TFakeHttpServer& operator=(const TFakeHttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:PORT" + path.
  std::string Url(const std::string& path = "") const;
  std::vector<TRecordedRequest> Requests() const;

 private:
  void Serve();
  void Answer(int client);

  THandler handler_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<TRecordedRequest> requests_;
  std::thread thread_;
};

}  // namespace zalefi::testing
