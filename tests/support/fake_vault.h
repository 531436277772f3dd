// The vendor's remote backup vault on the loopback: records every request and
// answers with the status and body a test sets.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "tests/support/fake_http_server.h"

namespace zalefi::testing {

class TFakeVault {
 public:
  TFakeVault()
      : server_([this](const TRecordedRequest&) {
          std::lock_guard<std::mutex> guard(mutex_);
          return reply_;
        }) {}

  // The origin for the deployment file's vendorBaseUrl.
  std::string BaseUrl() const { return server_.Url(); }
  void Answer(int status, std::string body) {
    std::lock_guard<std::mutex> guard(mutex_);
    reply_ = TFakeReply{status, std::move(body), {{"Content-Type", "application/json"}}};
  }
  std::vector<TRecordedRequest> Requests() const { return server_.Requests(); }

 private:
  std::mutex mutex_;
  TFakeReply reply_{200, "{\"ok\":true}", {{"Content-Type", "application/json"}}};
  TFakeHttpServer server_;
};

}  // namespace zalefi::testing
