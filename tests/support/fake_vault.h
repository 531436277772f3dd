// A stand-in for the vendor's remote backup vault on the loopback: records
// every request and answers with the status and body a test sets.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "uapi/http_server.h"

namespace zalefi::testing {

class TFakeVault {
 public:
  TFakeVault();
  ~TFakeVault();

  // "http://127.0.0.1:PORT", for the deployment file's vendorBaseUrl.
  std::string BaseUrl() const;
  void Answer(int status, std::string body);

  struct TSeen {
    std::string method;
    std::string path;
    std::string body;
  };
  std::vector<TSeen> Requests() const;

 private:
  uapi::THttpResponse Handle(const uapi::THttpRequest& request);

  mutable std::mutex mutex_;
  int status_ = 200;
  std::string body_ = "{\"ok\":true}";
  std::vector<TSeen> seen_;
  std::unique_ptr<uapi::THttpServer> server_;
  std::thread thread_;
};

}  // namespace zalefi::testing
